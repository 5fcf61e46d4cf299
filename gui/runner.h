// runner.h - running the optimizer from the OPTIMIZE! button and showing
// what it prints in the output area.
#pragma once

#include <cstdint>
#include <string>

class Fl_Widget;

// True until the first message has been appended to the output area.
extern bool firstOutput;

// The process id read from the first line of the most recent run.
extern std::int32_t childPid;

// The optimizer's command line for the current counter values.
std::string buildCommandLine();

// Appends message as one line of the output area and scrolls to the end.
void appendOutput(const std::string& message);

// Callback of OPTIMIZE!: runs the optimizer and returns when it has ended.
void runOptimizer(Fl_Widget* widget = nullptr, void* data = nullptr);

// Callback of STOP!: asks the optimizer of the run in progress to stop
// after its current generation. Does nothing when no run is in progress.
void stopOptimizer(Fl_Widget* widget = nullptr, void* data = nullptr);

// True while runOptimizer is running a child.
bool runInProgress();

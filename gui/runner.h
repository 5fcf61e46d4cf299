// runner.h - running the optimizer from the OPTIMIZE! button and showing
// what it prints in the output area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Fl_Widget;

// True until the first message has been appended to the output area.
extern bool firstOutput;

// The process id read from the first line of the most recent run.
extern std::int32_t childPid;

// The optimizer a run starts: veinplot in the current directory
// ("./veinplot"), else the one beside this program, else the first on
// the PATH. Empty when there is none.
std::string findOptimizer();

// The optimizer's argument list for the current counter values, the
// program first (its bare name when findOptimizer finds none).
std::vector<std::string> buildArguments();

// The same as one line, as the output area shows it (an argument that a
// shell would need quoted is shown in single quotes).
std::string buildCommandLine();

// Appends message as one line of the output area and scrolls to the end.
void appendOutput(const std::string& message);

// Appends each message as one line, in one change of the output area.
void appendOutputLines(const std::vector<std::string>& messages);

// Callback of OPTIMIZE!: runs the optimizer and returns when it has ended.
void runOptimizer(Fl_Widget* widget = nullptr, void* data = nullptr);

// Callback of STOP!: asks the optimizer of the run in progress to stop
// after its current generation, once per run. Does nothing when no run
// is in progress or the run was asked before.
void stopOptimizer(Fl_Widget* widget = nullptr, void* data = nullptr);

// Callback of the main window (its close control and Esc): hides it, and
// during a run ends the child and the run, so that the program can end.
void closeMainWindow(Fl_Widget* widget = nullptr, void* data = nullptr);

// True while runOptimizer is running a child.
bool runInProgress();

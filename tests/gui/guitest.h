// guitest.h - what the in-process GUI tests share: a fixture that runs
// each test in a fresh temporary directory with the widgets back at their
// start-up state, and helpers for files, clicks and the output area.
#pragma once

#include <gtest/gtest.h>

#include <string>

class Fl_Counter;
class Fl_Widget;
class Fl_Window;

// Builds both windows, shows the main one and records the start values
// of every counter. Called once by the test program's main().
void buildWindowsForTests();

// Each test runs in its own empty current directory; the counters, the
// site editor and the output area are back at their start-up state.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string directory;
    std::string previousDirectory;
};

// Brings the counters, the site editor and the output area back to their
// start-up state.
void resetWidgets();

// Writes text to path, replacing it.
void writeFile(const std::string& path, const std::string& text);

// The contents of path; empty when it cannot be read.
std::string readFile(const std::string& path);

// Writes an executable shell script named veinplot into the current
// directory, standing in for the optimizer.
void writeStandIn(const std::string& body);

// Presses and releases mouse button 1 at a point of a widget, given as
// fractions of its width and height, through FLTK's event dispatch.
void clickWidget(Fl_Widget* widget, double fx, double fy = 0.5);

// The arrows of a counter, as fractions of its width.
const double doubleLeftArrow = 0.07;
const double singleLeftArrow = 0.22;
const double singleRightArrow = 0.78;
const double doubleRightArrow = 0.93;
const double simpleLeftArrow = 0.1;
const double simpleRightArrow = 0.9;

// Clicks the given arrow of a counter `times` times.
void clickArrow(Fl_Counter* counter, double arrow, int times);

// The whole text of the output area.
std::string outputText();

// The lines of the output area.
std::vector<std::string> outputLines();

// True while process pid exists and is not a zombie.
bool processAlive(long pid);

// Runs action once, from within FLTK's event handling, as soon as the
// output area holds text; it polls the output area on a short timer.
// Replaces a watch set before that has not fired yet.
void whenShown(const std::string& text, void (*action)());

// Drops a watch set by whenShown that has not fired.
void stopWatching();

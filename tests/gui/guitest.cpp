// guitest.cpp - see guitest.h.
#include "guitest.h"

#include "mainwindow.h"
#include "runner.h"
#include "siteeditor.h"

#include <FL/Fl.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Window.H>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every counter of the main window with its value right after start-up.
std::vector<std::pair<Fl_Counter*, double>> startValues;

// Records the counters of group and of its subgroups.
void recordCounters(Fl_Group* group) {
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        if (Fl_Counter* counter = dynamic_cast<Fl_Counter*>(child)) {
            startValues.emplace_back(counter, counter->value());
        } else if (Fl_Group* inner = child->as_group()) {
            recordCounters(inner);
        }
    }
}

}  // namespace

void buildWindowsForTests() {
    buildMainWindow();
    buildSiteEditor();
    // The window is shown and its pending events are handled before the values are recorded, and
    // this happens before any test can change a counter. Only counters inside mainWindow are
    // recorded; resetWidgets leaves those of the site editor to resetSiteEditor.
    mainWindow->show();
    Fl::check();
    recordCounters(mainWindow);
}

void GuiTest::SetUp() {
    previousDirectory = std::filesystem::current_path();
    // mkdtemp replaces the X characters in place, so this must be a writable array. If it fails,
    // the assertion leaves SetUp before the current directory is changed.
    char pattern[] = "/tmp/veinplot-gui-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    std::filesystem::current_path(directory);
    resetWidgets();
}

void resetWidgets() {
    for (auto& entry : startValues) entry.first->value(entry.second);
    resetSiteEditor();
    siteEditorWindow->hide();
    // A watch left over from the previous test is dropped before Fl::check below runs timers, so
    // its action cannot fire in the next test.
    stopWatching();
    if (!mainWindow->shown()) mainWindow->show();
    outputBuffer->text("");
    firstOutput = true;
    childPid = 0;
    Fl::check();
}

void GuiTest::TearDown() {
    // The process moves out of the directory before it is deleted. The error_code overload reports
    // a failed removal without throwing.
    std::filesystem::current_path(previousDirectory);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeStandIn(const std::string& body) {
    writeFile("veinplot", "#!/bin/sh\n" + body);
    chmod("veinplot", 0755);
}

void clickWidget(Fl_Widget* widget, double fx, double fy) {
    Fl_Window* window = widget->window();
    int x = widget->x() + static_cast<int>(widget->w() * fx);
    int y = widget->y() + static_cast<int>(widget->h() * fy);
    // Fl::handle passes only the event number and the window, so the position, button and click
    // state go into FLTK's globals first. For a counter at x 10 that is 200 wide, fx 0.07 gives x
    // 10 + 14 = 24.
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window->x() + x;
    Fl::e_y_root = window->y() + y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    Fl::e_is_click = 1;
    // Zero marks a single click, so the repeated calls from clickArrow do not count as double
    // clicks.
    Fl::e_clicks = 0;
    Fl::handle(FL_PUSH, window);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, window);
}

void clickArrow(Fl_Counter* counter, double arrow, int times) {
    for (int i = 0; i < times; ++i) clickWidget(counter, arrow);
}

std::string outputText() {
    char* text = outputBuffer->text();
    // Fl_Text_Buffer::text() returns an allocated copy that the caller must free.
    std::string copy(text);
    free(text);
    return copy;
}

std::vector<std::string> outputLines() {
    // Starting with one line makes empty text give one empty line, and "a\n" give "a" and an empty
    // line.
    std::vector<std::string> lines(1);
    for (char c : outputText()) {
        if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

bool processAlive(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    // The process name stands in parentheses and may itself contain one, so the last one counts.
    // In "12 (sh) Z 1" it is at index 6 and the state at 8.
    std::string::size_type close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() &&
           stat[close + 2] != 'Z';
}

namespace {

std::string watchedText;
void (*watchAction)() = nullptr;

void watchOutput(void*) {
    if (watchAction == nullptr) return;
    if (outputText().find(watchedText) == std::string::npos) {
        Fl::repeat_timeout(0.01, watchOutput);
        return;
    }
    // The watch is cleared before the action runs, so the action can set a new one with whenShown.
    void (*action)() = watchAction;
    watchAction = nullptr;
    action();
}

}  // namespace

void whenShown(const std::string& text, void (*action)()) {
    // Removing the old timer first keeps a single watchOutput timer pending.
    stopWatching();
    watchedText = text;
    watchAction = action;
    Fl::add_timeout(0.01, watchOutput);
}

void stopWatching() {
    Fl::remove_timeout(watchOutput);
    watchAction = nullptr;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    buildWindowsForTests();
    return RUN_ALL_TESTS();
}

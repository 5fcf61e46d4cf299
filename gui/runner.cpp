// runner.cpp - see runner.h.
#include "runner.h"

#include "childprocess.h"
#include "mainwindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

bool firstOutput = true;
std::int32_t childPid = 0;

namespace {

// The optimizer's program name, and the same in the current directory.
const char* const programName = "veinplot";
const char* const localProgram = "./veinplot";

// Mutation rate the optimizer uses when none is given.
const double defaultMutation = 0.03125;

// The line being read from the child.
char lineBuffer[1024];

// The child of the run in progress; shellPid is -1 between runs.
ChildProcess currentChild;
bool running = false;

// A counter's value truncated toward zero, in decimal.
std::string wholeText(const Fl_Counter* counter) {
    return std::to_string(wholeValue(counter));
}

// The shortest decimal text that reads back as exactly value.
std::string shortestText(double value) {
    char text[64];
    std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Removes the white space of the classic locale from both ends.
std::string trimmed(const char* line) {
    static const char* const space = " \t\n\v\f\r";
    std::string text(line);
    std::string::size_type end = text.find_last_not_of(space);
    if (end == std::string::npos) return std::string();
    text.erase(end + 1);
    return text.substr(text.find_first_not_of(space));
}

// Reads the process id line. Returns false, after showing why, when it is
// missing or holds no number that fits in 64 bits.
bool readProcessId() {
    if (!readChildLine(currentChild, lineBuffer, sizeof lineBuffer)) {
        appendOutput("Error: could not read subprocess PID");
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long long pid = std::strtoll(lineBuffer, &end, 10);
    if (end == lineBuffer || errno == ERANGE) {
        appendOutput("Error: could not convert the PID");
        return false;
    }
    childPid = static_cast<std::int32_t>(static_cast<std::uint32_t>(pid));
    return true;
}

// Nothing to do: watching the pipe only makes Fl::wait return as soon
// as the child has written more.
void childOutputReady(FL_SOCKET, void*) {}

// Shows every further line of the child until its output ends, letting
// FLTK handle events between lines. The wait after each line ends early
// when the next line is already there: the optimizer prints hundreds of
// progress lines a second, and a full 0.05 s per line would leave the
// output area minutes behind the search.
void showChildLines() {
    int fd = childOutputFd(currentChild);
    Fl::add_fd(fd, FL_READ, childOutputReady);
    while (readChildLine(currentChild, lineBuffer, sizeof lineBuffer)) {
        appendOutput(trimmed(lineBuffer));
        Fl::wait(0.05);
    }
    Fl::remove_fd(fd);
}

}  // namespace

std::string buildCommandLine() {
    std::string line = isExecutableFile(localProgram) ? localProgram : programName;
    line += " --storageweight " + wholeText(storageCounter);
    line += " --revenueweight " + wholeText(revenueCounter);
    line += " --productionweight " + wholeText(productionCounter);
    line += " --iterations " + wholeText(iterationsCounter);
    line += " --offsprings " + wholeText(offspringsCounter);
    line += " --population " + wholeText(populationCounter);
    line += " --age " + wholeText(ageCounter);
    if (mutationCounter->value() != defaultMutation) {
        line += " --mutation " + shortestText(mutationCounter->value());
    }
    return line + " --pipe";
}

void appendOutput(const std::string& message) {
    if (firstOutput) {
        outputBuffer->insert(outputBuffer->length(), message.c_str());
        firstOutput = false;
    } else {
        outputBuffer->insert(outputBuffer->length(), ("\n" + message).c_str());
    }
    outputDisplay->scroll(2147483647, 0);
}

void runOptimizer(Fl_Widget*, void*) {
    if (running) {
        appendOutput("A run is already in progress.");
        return;
    }
    std::string commandLine = buildCommandLine();
    appendOutput("Running:\n\t" + commandLine);
    int error = startChild(commandLine, currentChild);
    if (error != 0) {
        appendOutput(std::string("Error launching process: ") + std::strerror(error));
        return;
    }
    running = true;
    if (readProcessId()) {
        showChildLines();
        closeChild(currentChild);
    } else {
        endChild(currentChild);
    }
    running = false;
}

void stopOptimizer(Fl_Widget*, void*) {
    if (!running) return;
    if (!belongsToChild(currentChild, childPid)) {
        appendOutput("Error: process " + std::to_string(childPid) +
                     " was not started by this run; not stopped.");
        return;
    }
    int error = interruptProcess(childPid);
    if (error != 0) {
        appendOutput("Error stopping process " + std::to_string(childPid) + ": " +
                     std::strerror(error));
    }
}

bool runInProgress() {
    return running;
}

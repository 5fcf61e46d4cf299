// runner.cpp - see runner.h.
//
// A run: the command is shown, the child started, then its output is
// followed from within this callback while FLTK handles events: the
// first line is the child's process id, every later line is shown
// trimmed, until the output ends and the child is reaped.
#include "runner.h"

#include "childprocess.h"
#include "inventoryfile.h"
#include "mainwindow.h"
#include "progress.h"

#include <FL/Fl.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

bool firstOutput = true;
std::int32_t childPid = 0;

namespace {

using Clock = std::chrono::steady_clock;

// The optimizer's program name, and the same in the current directory.
const char* const programName = "veinplot";
const char* const localProgram = "./veinplot";

// Mutation rate the optimizer uses when none is given.
const double defaultMutation = 0.03125;

// A line of the child arrives in pieces of at most this many bytes less
// one, as fgets with a buffer of this size gives them.
const int pieceSize = 1024;

// The output area is changed at most this often. Every insert into a
// wrapping Fl_Text_Display, and every scroll, makes FLTK 1.3 count the
// lines of its whole text (to decide on the scrollbar), so one change per
// line gets slower as the text grows: 20000 progress lines took 18 to 25 s
// one change each, and 0.4 to 0.7 s fifty a change (bench/bench_gui.cpp).
// Lines are gathered and shown together instead, at most 25 times a
// second, each change about the same cost whatever the number of lines
// in it. Once a change itself takes longer than a twentieth of that
// (about a megabyte of text here), the pause after it grows with it, so
// that showing the output never takes more than about 5% of the GUI's
// time. The pipe is emptied at least every 40 ms all the same: a child
// whose pipe (64 KB) is full waits, and the run takes longer.
const double displayInterval = 0.04;
const double displayShare = 0.05;
const double drainInterval = 0.04;

// How long a child may take to end by itself: after the interrupt sent
// because the window closes, and after its output ended before its
// first line. Then it is terminated.
const int closeGraceMs = 500;
const int endGraceMs = 500;

// The run in progress.
struct Run {
    ChildProcess child;
    bool running = false;
    bool pidRead = false;
    bool stopAsked = false;       // STOP! was pressed in this run
    bool stopPending = false;     // ... before the process id was known
    bool closeAsked = false;      // the main window was closed
    Clock::time_point lastShown;  // last change of the output area
    double interval = displayInterval;  // pause after it
};
Run run;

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
std::string trimmed(const std::string& line) {
    static const char* const space = " \t\n\v\f\r";
    std::string::size_type end = line.find_last_not_of(space);
    if (end == std::string::npos) return std::string();
    return line.substr(0, end + 1).substr(line.find_first_not_of(space));
}

// An argument as a POSIX shell would read it back: unchanged when it holds
// nothing a shell treats specially, else in single quotes.
std::string shownArgument(const std::string& argument) {
    static const char* const plain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./:=+,%@";
    if (!argument.empty() && argument.find_first_not_of(plain) == std::string::npos) {
        return argument;
    }
    std::string quoted = "'";
    for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// True when the program would read another inventory.txt than the one
// Save writes: it reads the one beside its own file (links followed).
bool readsAnotherInventory(const std::string& program) {
    std::string here = currentDirectory();
    return !here.empty() && resolvedDirectoryOf(program) != here;
}

// Why no program could be started.
std::string notFoundMessage() {
    std::string own = ownExecutableDirectory();
    std::string beside = own.empty() ? "" : " in " + own;
    return std::string("Error launching process: ") + programName +
           " is not in the current directory, nor" + beside +
           " beside veinplot-gui, nor on the PATH";
}

// The argument list as one line.
std::string shownCommand(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += shownArgument(argument);
    }
    return line;
}

double secondsSince(Clock::time_point then) {
    return std::chrono::duration<double>(Clock::now() - then).count();
}

// Sends the run's one interrupt, to the process the first line named
// when it is the child the run started.
void sendInterrupt() {
    if (!belongsToChild(run.child, childPid)) {
        appendOutput("Error: process " + std::to_string(childPid) +
                     " was not started by this run; not stopped.");
        return;
    }
    int error = interruptProcess(childPid);
    if (error != 0) {
        appendOutput("Error stopping process " + std::to_string(childPid) + ": " +
                     std::strerror(error));
        return;
    }
    appendOutput(polishing() ? "Stopping after the current polish round..."
                             : "Stopping after the current generation...");
}

// Takes the process id from the run's first line. False, after showing
// why, when it holds no number that fits in 64 bits.
bool takeProcessId(const std::string& line) {
    errno = 0;
    char* end = nullptr;
    long long pid = std::strtoll(line.c_str(), &end, 10);
    if (end == line.c_str() || errno == ERANGE) {
        appendOutput("Error: could not convert the PID");
        return false;
    }
    childPid = static_cast<std::int32_t>(static_cast<std::uint32_t>(pid));
    run.pidRead = true;
    if (run.stopPending) sendInterrupt();
    return true;
}

// Shows the pieces read from the child in one change of the output area;
// the run's first piece is its process id. False when that is no number.
bool showPieces(std::vector<std::string>& pieces) {
    size_t first = 0;
    if (!run.pidRead && !pieces.empty()) {
        if (!takeProcessId(pieces[0])) return false;
        first = 1;
    }
    std::vector<std::string> lines;
    for (size_t i = first; i < pieces.size(); ++i) lines.push_back(trimmed(pieces[i]));
    pieces.clear();
    if (lines.empty()) return true;
    Clock::time_point start = Clock::now();
    appendOutputLines(lines);
    for (const std::string& line : lines) noteRunLine(line);
    run.lastShown = Clock::now();
    run.interval = std::max(displayInterval, secondsSince(start) / displayShare);
    return true;
}

// Nothing to do: watching the pipe only makes Fl::wait return as soon
// as the child has written more.
void childOutputReady(FL_SOCKET, void*) {}

// Lets FLTK handle events. When the output area is due for a change and
// nothing read is waiting to be shown, new output of the child ends the
// wait too; else only events do, and the wait lasts until the change is
// due or the pipe is to be emptied again.
void waitForEvents(bool waiting) {
    tickProgress();
    double rest = run.interval - secondsSince(run.lastShown);
    if (waiting || rest > 0) {
        Fl::wait(std::min(std::max(rest, 0.0), drainInterval));
        return;
    }
    Fl::add_fd(run.child.fd, FL_READ, childOutputReady);
    Fl::wait(0.05);
    Fl::remove_fd(run.child.fd);
}

// The child's output ended before its first line: shows that and why.
void reportMissingFirstLine() {
    appendOutput("Error: could not read subprocess PID");
    ChildEnd end = endChild(run.child, 0, endGraceMs);
    if (end.byItself) {
        appendOutput(std::string(programName) + " ended before its first line, with " +
                     describeEnd(end.status) + "; its messages are on standard error.");
    } else {
        appendOutput(std::string(programName) +
                     " closed its output before its first line; it was ended.");
    }
}

// Follows the child until its output ends, the first line is no process
// id, or the main window is closed; the child is gone afterwards.
void followChild() {
    std::vector<std::string> pieces;
    bool open = true;
    while (open && !run.closeAsked) {
        open = readChildLines(run.child, pieces, pieceSize);
        bool due = secondsSince(run.lastShown) >= run.interval;
        if ((due || !open) && !showPieces(pieces)) {
            endChild(run.child, 0, 0);
            return;
        }
        if (open && !run.closeAsked) waitForEvents(!pieces.empty());
    }
    if (run.closeAsked) {
        endChild(run.child, SIGINT, closeGraceMs);
    } else if (!run.pidRead) {
        reportMissingFirstLine();
    } else {
        closeChild(run.child);
    }
}

}  // namespace

std::string findOptimizer() {
    if (isExecutableFile(localProgram)) return localProgram;
    std::string own = ownExecutableDirectory();
    if (!own.empty() && isExecutableFile(own + "/" + programName)) return own + "/" + programName;
    const char* path = std::getenv("PATH");
    std::string entries = path == nullptr ? "" : path;
    for (std::string::size_type at = 0; at <= entries.size();) {
        std::string::size_type colon = entries.find(':', at);
        if (colon == std::string::npos) colon = entries.size();
        std::string directory = entries.substr(at, colon - at);
        // An empty entry is the current directory, already looked at.
        std::string candidate = directory + "/" + programName;
        if (!directory.empty() && isExecutableFile(candidate)) return candidate;
        at = colon + 1;
    }
    return std::string();
}

std::vector<std::string> buildArguments() {
    std::string program = findOptimizer();
    std::vector<std::string> arguments = {program.empty() ? programName : program};
    auto add = [&arguments](const char* option, const std::string& value) {
        arguments.push_back(option);
        arguments.push_back(value);
    };
    add("--storageweight", wholeText(storageCounter));
    add("--revenueweight", wholeText(revenueCounter));
    add("--productionweight", wholeText(productionCounter));
    add("--iterations", wholeText(iterationsCounter));
    add("--offsprings", wholeText(offspringsCounter));
    add("--population", wholeText(populationCounter));
    add("--age", wholeText(ageCounter));
    if (mutationCounter->value() != defaultMutation) {
        add("--mutation", shortestText(mutationCounter->value()));
    }
    if (polishCounter != nullptr && wholeValue(polishCounter) != 0) {
        add("--polish", wholeText(polishCounter));
    }
    if (!program.empty() && readsAnotherInventory(program)) {
        add("--inventory", currentDirectory() + "/" + inventoryFileName);
    }
    arguments.push_back("--pipe");
    return arguments;
}

std::string buildCommandLine() {
    return shownCommand(buildArguments());
}

void appendOutput(const std::string& message) {
    appendOutputLines({message});
}

void appendOutputLines(const std::vector<std::string>& messages) {
    std::string text;
    for (const std::string& message : messages) {
        if (!firstOutput) text += '\n';
        text += message;
        firstOutput = false;
    }
    outputBuffer->insert(outputBuffer->length(), text.c_str());
    outputDisplay->scroll(2147483647, 0);
}

void runOptimizer(Fl_Widget*, void*) {
    if (run.running) {
        appendOutput("A run is already in progress.");
        return;
    }
    std::vector<std::string> arguments = buildArguments();
    appendOutput("Running:\n\t" + shownCommand(arguments));
    startProgress();
    ChildProcess child;
    int error = arguments[0] == programName ? -1 : startChild(arguments, child);
    if (error != 0) {
        appendOutput(error < 0 ? notFoundMessage()
                               : std::string("Error launching process: ") + std::strerror(error));
        endProgress();
        return;
    }
    run = Run();
    run.child = child;
    run.running = true;
    followChild();
    run.running = false;
    endProgress();
}

void stopOptimizer(Fl_Widget*, void*) {
    if (!run.running || run.stopAsked) return;
    run.stopAsked = true;
    if (run.pidRead) {
        sendInterrupt();
    } else {
        run.stopPending = true;
    }
}

void closeMainWindow(Fl_Widget*, void*) {
    if (run.running) run.closeAsked = true;
    mainWindow->hide();
}

bool runInProgress() {
    return run.running;
}

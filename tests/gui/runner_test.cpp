// Optimizer runner: the command line, the output area, and whole runs
// against stand-in children written by the tests and against the real
// veinplot.
#include "guitest.h"

#include "inventoryfile.h"
#include "mainwindow.h"
#include "progress.h"
#include "runner.h"
#include "siteeditor.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Text_Display.H>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string defaultOptions =
    " --storageweight 1000 --revenueweight 10 --productionweight 1"
    " --iterations 2000 --offsprings 100 --population 200 --age 50 --pipe";

// Runs f from within the event wait of a run, after `seconds`.
void during(double seconds, void (*f)(void*)) {
    Fl::add_timeout(seconds, f);
}

// Counts the lines of the output area equal to text.
long countLines(const std::string& text) {
    std::vector<std::string> lines = outputLines();
    return std::count(lines.begin(), lines.end(), text);
}

using CommandLineTest = GuiTest;

// Sets PATH for the length of a test.
class PathSetting {
public:
    explicit PathSetting(const std::string& path) {
        const char* old = std::getenv("PATH");
        had = old != nullptr;
        if (had) saved = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~PathSetting() {
        if (had) {
            setenv("PATH", saved.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }

private:
    bool had = false;
    std::string saved;
};

// The default options with extra ones before --pipe.
std::string optionsWith(const std::string& extra) {
    return defaultOptions.substr(0, defaultOptions.size() - 7) + extra + " --pipe";
}

TEST_F(CommandLineTest, ProgramIsTakenFromTheCurrentDirectoryFirst) {
    PathSetting path(directory + "/nothing");
    writeFile("veinplot", "not executable");
    EXPECT_EQ(buildCommandLine(), "veinplot" + defaultOptions);
    writeStandIn("exit 0\n");
    EXPECT_EQ(buildCommandLine(), "./veinplot" + defaultOptions);
    std::filesystem::remove("veinplot");
    std::filesystem::create_directory("veinplot");
    EXPECT_EQ(buildCommandLine(), "veinplot" + defaultOptions) << "a directory is no program";
}

// A program found elsewhere reads the inventory.txt beside it, not the
// one Save writes here: it is given this one. Paths are passed as they
// are, never through a command interpreter.
TEST_F(CommandLineTest, ProgramOnThePathIsGivenTheInventoryOfThisDirectory) {
    const std::string here = std::filesystem::canonical(directory).string();
    const std::string bin = here + "/bin $(touch pwned) 'x'";
    std::filesystem::create_directory(bin);
    writeFile(bin + "/veinplot", "#!/bin/sh\necho $$\necho \"args: $*\"\n");
    chmod((bin + "/veinplot").c_str(), 0755);
    PathSetting path(here + "/nothing:" + bin);
    const std::string inventory = " --inventory " + here + "/inventory.txt";
    EXPECT_EQ(buildCommandLine(),
              "'" + here + "/bin $(touch pwned) '\\''x'\\''/veinplot'" + optionsWith(inventory));
    runOptimizer();
    EXPECT_EQ(outputLines().back(), "args: " + optionsWith(inventory).substr(1)) << outputText();
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    // Here as a link to that program: the program still reads beside the
    // file it is.
    std::filesystem::create_symlink(bin + "/veinplot", "veinplot");
    EXPECT_EQ(buildCommandLine(), "./veinplot" + optionsWith(inventory));
    // A copy here reads the file here: the command line stays as it is.
    std::filesystem::remove("veinplot");
    std::filesystem::copy_file(bin + "/veinplot", "veinplot");
    EXPECT_EQ(buildCommandLine(), "./veinplot" + defaultOptions);
}

TEST_F(CommandLineTest, SaysWhereTheProgramWasLookedFor) {
    PathSetting path(directory + "/nothing");
    runOptimizer();
    std::string own = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(outputText(), "Running:\n\tveinplot" + defaultOptions +
                                "\nError launching process: veinplot is not in the current "
                                "directory, nor in " + own + " beside veinplot-gui, nor on the PATH");
}

TEST_F(CommandLineTest, CountersBecomeOptionValues) {
    storageCounter->value(-5);
    revenueCounter->value(2.9);
    productionCounter->value(-0.5);
    iterationsCounter->value(7);
    offspringsCounter->value(1);
    populationCounter->value(1000000);
    ageCounter->value(0);
    EXPECT_EQ(buildCommandLine(),
              "veinplot --storageweight -5 --revenueweight 2 --productionweight 0"
              " --iterations 7 --offsprings 1 --population 1000000 --age 0 --pipe");
}

TEST_F(CommandLineTest, MutationRateIsPassedOnlyWhenChanged) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.05, "0.05"}, {0, "0"}, {1, "1"}, {0.1, "0.1"}, {0.0312, "0.0312"}};
    for (const auto& c : cases) {
        mutationCounter->value(c.value);
        std::string expected = defaultOptions;
        expected.insert(expected.size() - 7, std::string(" --mutation ") + c.text);
        EXPECT_EQ(buildCommandLine(), "veinplot" + expected) << c.value;
    }
    // After an arrow click the value is whatever the counter made of it;
    // the text must read back as exactly that value.
    resetWidgets();
    clickArrow(mutationCounter, singleRightArrow, 1);
    std::string line = buildCommandLine();
    std::string::size_type at = line.find(" --mutation ");
    ASSERT_NE(at, std::string::npos) << line;
    std::string text = line.substr(at + 12, line.find(' ', at + 12) - at - 12);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), mutationCounter->value()) << text;
    EXPECT_LE(text.size(), 5u) << text;
}

TEST_F(CommandLineTest, PolishRoundsArePassedOnlyWhenThereAreAny) {
    polishCounter->value(0);
    EXPECT_EQ(buildCommandLine(), "veinplot" + defaultOptions);
    polishCounter->value(20);
    EXPECT_EQ(buildCommandLine(), "veinplot" + optionsWith(" --polish 20"));
    mutationCounter->value(0.05);
    polishCounter->value(100000);
    EXPECT_EQ(buildCommandLine(), "veinplot" + optionsWith(" --mutation 0.05 --polish 100000"));
}

using OutputAreaTest = GuiTest;

TEST_F(OutputAreaTest, EveryMessageStartsOnANewLine) {
    appendOutput("first");
    EXPECT_EQ(outputText(), "first");
    appendOutput("");
    appendOutput("Running:\n\tx");
    appendOutput("last");
    EXPECT_EQ(outputText(), "first\n\nRunning:\n\tx\nlast");
}

TEST_F(OutputAreaTest, ScrollsSoThatTheEndIsInView) {
    for (int i = 0; i < 200; ++i) appendOutput("line " + std::to_string(i));
    Fl::flush();
    int x = 0, y = 0;
    EXPECT_NE(outputDisplay->position_to_xy(outputBuffer->length(), &x, &y), 0);
    EXPECT_EQ(outputDisplay->position_to_xy(0, &x, &y), 0) << "the top is scrolled away";
}

using RunnerTest = GuiTest;

TEST_F(RunnerTest, ShowsEveryLineAfterTheProcessIdTrimmed) {
    writeStandIn(
        "printf ' 1234\\n'\n"
        "echo 'inventory summary'\n"
        "printf '   both ends  \\t\\r\\n'\n"
        "echo '    '\n"
        "echo 'stderr is not read' >&2\n"
        "head -c 1500 /dev/zero | tr '\\0' x; echo\n"
        "printf 'no final newline'\n");
    appendOutput("earlier");
    runOptimizer();
    std::string longPiece(1023, 'x');
    EXPECT_EQ(outputText(), "earlier\nRunning:\n\t./veinplot" + defaultOptions +
                                "\ninventory summary\nboth ends\n\n" + longPiece + "\n" +
                                std::string(1500 - 1023, 'x') + "\nno final newline");
    EXPECT_EQ(childPid, 1234);
    EXPECT_FALSE(runInProgress());
}

TEST_F(RunnerTest, BadFirstLineEndsTheRunAndTheChild) {
    const struct {
        const char* what;
        const char* script;
        const char* message;
    } cases[] = {
        {"letters", "echo $$ > child.pid; echo abc; echo shown; exec sleep 60\n",
         "Error: could not convert the PID"},
        {"beyond 64 bits", "echo $$ > child.pid; echo 99999999999999999999; exec sleep 60\n",
         "Error: could not convert the PID"},
        {"empty first line", "echo $$ > child.pid; echo; echo 5; exec sleep 60\n",
         "Error: could not convert the PID"},
        {"output closed at once", "echo $$ > child.pid; exec sleep 60 >&-\n",
         "Error: could not read subprocess PID\n"
         "veinplot closed its output before its first line; it was ended."},
        {"no output at all", "echo $$ > child.pid; exit 3\n",
         "Error: could not read subprocess PID\n"
         "veinplot ended before its first line, with exit status 3; its messages are on "
         "standard error."},
        {"a crash", "echo $$ > child.pid; kill -SEGV $$\n",
         "Error: could not read subprocess PID\n"
         "veinplot ended before its first line, with signal 11 (Segmentation fault); its "
         "messages are on standard error."},
    };
    for (const auto& c : cases) {
        resetWidgets();
        std::filesystem::remove("child.pid");
        writeStandIn(c.script);
        runOptimizer();
        EXPECT_EQ(outputText(), "Running:\n\t./veinplot" + defaultOptions + "\n" + c.message)
            << c.what;
        long pid = std::atol(readFile("child.pid").c_str());
        EXPECT_GT(pid, 0) << c.what;
        EXPECT_FALSE(processAlive(pid)) << c.what << ": child left running";
        EXPECT_FALSE(runInProgress());
    }
}

// Counts the changes of the output area's text.
void countChange(int, int, int, int, const char*, void* count) {
    ++*static_cast<int*>(count);
}

// The optimizer prints hundreds of progress lines a second, and every
// change of a wrapping text display costs time in proportion to all the
// text it holds: lines that are waiting when the runner looks must reach
// the output area together, not one change each.
TEST_F(RunnerTest, LinesThatArriveTogetherAreShownTogether) {
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i) + "\n";
    writeFile("lines.txt", lines);
    writeStandIn("echo 1; cat lines.txt\n");
    int changes = 0;
    outputBuffer->add_modify_callback(countChange, &changes);
    runOptimizer();
    outputBuffer->remove_modify_callback(countChange, &changes);
    std::vector<std::string> shown = outputLines();
    ASSERT_EQ(shown.size(), 3002u);
    for (int i = 0; i < 3000; i += 777) EXPECT_EQ(shown[2 + i], "line " + std::to_string(i));
    EXPECT_EQ(shown.back(), "line 2999");
    EXPECT_LE(changes, 30) << "one change per line is what slows a long run down";
}

TEST_F(RunnerTest, ReportsAChildThatCannotBeStarted) {
    writeStandIn("echo 1\n");
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 3;   // no descriptor above standard error: no pipe
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    runOptimizer();
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(outputLines().back(),
              std::string("Error launching process: ") + std::strerror(EMFILE));
    EXPECT_FALSE(runInProgress());
}

TEST_F(RunnerTest, SecondOptimizeDuringARunIsRefused) {
    writeStandIn("echo $$; for i in 1 2 3 4 5 6 7 8 9 10; do echo tick; sleep 0.05; done\n");
    during(0.1, [](void*) { runOptimizer(); });
    during(0.2, [](void*) { runOptimizer(); });
    runOptimizer();
    EXPECT_EQ(countLines("Running:"), 1);
    EXPECT_EQ(countLines("A run is already in progress."), 2);
    EXPECT_EQ(countLines("tick"), 10);
}

TEST_F(RunnerTest, StopInterruptsTheChildOfTheRun) {
    writeStandIn(
        "trap 'echo stopped by interrupt; exit 0' INT\n"
        "echo $$\n"
        "i=0; while [ $i -lt 100 ]; do echo tick; sleep 0.05; i=$((i+1)); done\n"
        "echo ran to the end\n");
    during(0.3, [](void*) { stopOptimizer(); });
    runOptimizer();
    EXPECT_EQ(countLines("stopped by interrupt"), 1);
    EXPECT_EQ(countLines("ran to the end"), 0);
    EXPECT_LT(countLines("tick"), 100);
}

TEST_F(RunnerTest, StopNeverSignalsAProcessTheRunDidNotStart) {
    // The stand-in claims to be the test process itself: a STOP! that
    // trusted it would interrupt this test.
    writeStandIn("echo " + std::to_string(getpid()) +
                 "\nfor i in 1 2 3 4 5 6 7 8; do echo tick; sleep 0.05; done\n");
    during(0.15, [](void*) { stopOptimizer(); });
    runOptimizer();
    EXPECT_EQ(countLines("tick"), 8);
    EXPECT_EQ(countLines("Error: process " + std::to_string(getpid()) +
                         " was not started by this run; not stopped."),
              1);
    // With no run in progress STOP! does nothing, even with a process id
    // left over.
    std::string before = outputText();
    childPid = static_cast<std::int32_t>(getpid());
    stopOptimizer();
    EXPECT_EQ(outputText(), before);
}

// A child that takes its time over the generation it is in when the
// first interrupt comes, and ends at once on a second one, as the
// optimizer does.
const char* const slowStopper =
    "trap 'trap - INT; echo interrupted; stop=1' INT\n"
    "echo $$\n"
    "i=0; while [ $i -lt 400 ] && [ -z \"$stop\" ]; do echo tick; sleep 0.02; i=$((i+1)); done\n"
    "for j in 1 2 3 4 5 6 7 8 9 10; do sleep 0.02; done\n"
    "echo '# Best score: 5'\n";

void clickStop() {
    clickWidget(stopButton, 0.5);
}

TEST_F(RunnerTest, StopInterruptsOncePerRun) {
    writeStandIn(slowStopper);
    // Impatient clicks, the later ones after the child has seen the first.
    whenShown("tick", [] {
        clickStop();
        whenShown("interrupted", [] {
            clickStop();
            clickStop();
        });
    });
    runOptimizer();
    EXPECT_EQ(countLines("Stopping after the current generation..."), 1) << outputText();
    EXPECT_EQ(countLines("interrupted"), 1);
    EXPECT_EQ(outputLines().back(), "# Best score: 5") << "the result was lost";
    // The next run may be stopped again.
    resetWidgets();
    whenShown("tick", clickStop);
    runOptimizer();
    EXPECT_EQ(countLines("Stopping after the current generation..."), 1) << outputText();
    EXPECT_EQ(countLines("interrupted"), 1);
    EXPECT_EQ(outputLines().back(), "# Best score: 5");
}

// Closing the main window during a run (its close control or Esc) ends
// the child, even one that ignores the interrupt and the request to
// terminate, and the run; the window is gone, so the program ends.
TEST_F(RunnerTest, ClosingTheWindowDuringARunEndsTheChild) {
    const struct {
        const char* what;
        const char* traps;
        void (*close)();
    } cases[] = {
        {"close control", "", [] { mainWindow->do_callback(); }},
        {"Esc", "",
         [] {
             Fl::e_keysym = FL_Escape;
             Fl::e_state = 0;
             Fl::handle(FL_KEYBOARD, mainWindow);
         }},
        {"a child deaf to interrupt and terminate", "trap '' INT TERM\n",
         [] { mainWindow->do_callback(); }},
    };
    for (const auto& c : cases) {
        resetWidgets();
        std::filesystem::remove("child.pid");
        writeStandIn(std::string(c.traps) +
                     "echo $$ > child.pid; echo $$\n"
                     "i=0; while [ $i -lt 250 ]; do echo tick; sleep 0.02; i=$((i+1)); done\n"
                     "echo ran to the end\n");
        whenShown("tick", c.close);
        runOptimizer();
        long pid = std::atol(readFile("child.pid").c_str());
        ASSERT_GT(pid, 0) << c.what;
        EXPECT_FALSE(processAlive(pid)) << c.what << ": child left running";
        EXPECT_EQ(countLines("ran to the end"), 0) << c.what;
        EXPECT_FALSE(mainWindow->shown()) << c.what;
        EXPECT_FALSE(runInProgress()) << c.what;
    }
}

#ifdef VEINPLOT_EXE

// The real optimizer, copied here: it reads inventory.txt beside itself.
void installOptimizer() {
    std::filesystem::copy_file(VEINPLOT_EXE, "veinplot");
}

// Ends a run that outlasts its time, so that the test fails rather than
// hangs.
void killOverdueRun(void*) {
    if (runInProgress() && childPid > 0) kill(childPid, SIGKILL);
    appendOutput("test: run killed, it took too long");
}

using RealOptimizerTest = GuiTest;

// The lines of the output area that start with prefix, cut before cut.
std::vector<std::string> linesStarting(const std::string& prefix, const std::string& cut) {
    std::vector<std::string> found;
    for (const std::string& line : outputLines()) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(0, line.find(cut)));
    }
    return found;
}

// "<prefix>1/n" to "<prefix>n/n".
std::vector<std::string> countedLines(const std::string& prefix, int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) {
        lines.push_back(prefix + std::to_string(i) + "/" + std::to_string(n));
    }
    return lines;
}

TEST_F(RealOptimizerTest, RunShowsTheSearchThePolishAndTheReport) {
    installOptimizer();
    inventoryCounters[0]->value(3);
    siteRows.at(105).keepButton->value(0);
    saveInventory();
    iterationsCounter->value(3);
    offspringsCounter->value(5);
    populationCounter->value(4);
    polishCounter->value(20);
    Fl::add_timeout(60, killOverdueRun);
    runOptimizer();
    Fl::remove_timeout(killOverdueRun);
    std::vector<std::string> lines = outputLines();
    ASSERT_GT(lines.size(), 3u) << outputText();
    EXPECT_EQ(lines[1], "\t./veinplot --storageweight 1000 --revenueweight 10"
                        " --productionweight 1 --iterations 3 --offsprings 5"
                        " --population 4 --age 50 --polish 20 --pipe");
    EXPECT_EQ(countLines("Inventory has 103 probes, and 100 are Basic Probes."), 1)
        << outputText();
    // Every progress line reaches the output area, once and in order.
    EXPECT_EQ(linesStarting("iteration: ", "  best"), countedLines("iteration: ", 3));
    EXPECT_EQ(countLines("iteration: 1/3  best: 0  worst: 0  killed: 0"), 1);
    EXPECT_EQ(linesStarting("polish: ", "  best"), countedLines("polish: ", 20));
    EXPECT_EQ(countLines("Probe configuration:"), 1);
    EXPECT_EQ(countLines("FN 105 : Mining G1"), 0) << "site 105 was removed";
    ASSERT_EQ(lines.back().rfind("# Best score: ", 0), 0u) << outputText();
    EXPECT_GT(childPid, 0);
    EXPECT_STREQ(runProgress->label(), "done");
    std::string status = runStatus->label();
    EXPECT_EQ(status.substr(0, status.find("    ")), "best: " + lines.back().substr(14));
}

TEST_F(RealOptimizerTest, StopEndsALongRunWithItsReport) {
    installOptimizer();
    inventoryCounters[4]->value(2);
    saveInventory();
    iterationsCounter->value(1000000);
    Fl::add_timeout(60, killOverdueRun);
    during(1.0, [](void*) { stopOptimizer(); });
    runOptimizer();
    Fl::remove_timeout(killOverdueRun);
    EXPECT_EQ(countLines("Optimization stopped before completion."), 1) << outputText();
    EXPECT_EQ(countLines("Probe configuration:"), 1);
    EXPECT_EQ(outputLines().back().rfind("# Best score: ", 0), 0u) << outputText();
}

#endif

}  // namespace

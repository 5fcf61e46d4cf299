// Optimizer runner: the command line, the output area, and whole runs
// against stand-in children written by the tests and against the real
// veinplot.
#include "guitest.h"

#include "inventoryfile.h"
#include "mainwindow.h"
#include "runner.h"
#include "siteeditor.h"

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Text_Display.H>

#include <algorithm>
#include <chrono>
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

TEST_F(CommandLineTest, ProgramIsTakenFromTheCurrentDirectoryFirst) {
    EXPECT_EQ(buildCommandLine(), "veinplot" + defaultOptions) << "none here: PATH";
    writeFile("veinplot", "not executable");
    EXPECT_EQ(buildCommandLine(), "veinplot" + defaultOptions);
    writeStandIn("exit 0\n");
    EXPECT_EQ(buildCommandLine(), "./veinplot" + defaultOptions);
    std::filesystem::remove("veinplot");
    std::filesystem::create_directory("veinplot");
    EXPECT_EQ(buildCommandLine(), "veinplot" + defaultOptions) << "a directory is no program";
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
         "Error: could not read subprocess PID"},
        {"no output at all", "echo $$ > child.pid; exit 3\n",
         "Error: could not read subprocess PID"},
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

// The optimizer prints hundreds of progress lines a second; the output
// area must keep up instead of spending the full event wait on every
// line (400 lines would then take 20 s; here they take well under one).
TEST_F(RunnerTest, ShowsAFastChildsLinesWithoutFallingBehind) {
    writeStandIn("echo 1; i=0; while [ $i -lt 400 ]; do echo \"line $i\"; i=$((i+1)); done\n");
    auto start = std::chrono::steady_clock::now();
    runOptimizer();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(outputLines().size(), 402u);
    EXPECT_EQ(outputLines().back(), "line 399");
    EXPECT_LT(seconds, 10.0);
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

TEST_F(RealOptimizerTest, RunShowsTheSearchAndItsReport) {
    installOptimizer();
    inventoryCounters[0]->value(3);
    siteRows.at(105).keepButton->value(0);
    saveInventory();
    iterationsCounter->value(3);
    offspringsCounter->value(5);
    populationCounter->value(4);
    Fl::add_timeout(60, killOverdueRun);
    runOptimizer();
    Fl::remove_timeout(killOverdueRun);
    std::vector<std::string> lines = outputLines();
    ASSERT_GT(lines.size(), 3u) << outputText();
    EXPECT_EQ(lines[1], "\t./veinplot --storageweight 1000 --revenueweight 10"
                        " --productionweight 1 --iterations 3 --offsprings 5"
                        " --population 4 --age 50 --pipe");
    EXPECT_EQ(countLines("Inventory has 103 probes, and 100 are Basic Probes."), 1)
        << outputText();
    EXPECT_EQ(countLines("iteration: 3/3  best: 0  worst: 0  killed: 0"), 0);
    EXPECT_EQ(countLines("iteration: 1/3  best: 0  worst: 0  killed: 0"), 1);
    EXPECT_EQ(countLines("Probe configuration:"), 1);
    EXPECT_EQ(countLines("FN 105 : Mining G1"), 0) << "site 105 was removed";
    EXPECT_EQ(lines.back().rfind("# Best score: ", 0), 0u) << outputText();
    EXPECT_GT(childPid, 0);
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

// The run at a glance: what the progress bar and the status line make
// of the optimizer's lines, during a run and after it.
#include "guitest.h"

#include "progress.h"
#include "runner.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Chart.H>
#include <FL/Fl_Progress.H>

#include <sys/stat.h>

namespace {

TEST(ProgressLineTest, ReadsProgressPolishScoreAndStopLines) {
    const struct {
        const char* line;
        ProgressLine::Kind kind;
        unsigned long step, steps;
        const char* score;
    } cases[] = {
        {"iteration: 1/2000  best: 0  worst: 0  killed: 0", ProgressLine::Generation, 1, 2000, "0"},
        {"iteration: 7/9  best: 1.23456789e+10  worst: -5  killed: 3", ProgressLine::Generation, 7,
         9, "1.23456789e+10"},
        {"iteration: 2/3  best: -nan  worst: -nan  killed: 0", ProgressLine::Generation, 2, 3,
         "-nan"},
        {"polish: 4/100  best: 470650000", ProgressLine::PolishRound, 4, 100, "470650000"},
        {"# Best score: 410234567", ProgressLine::Result, 0, 0, "410234567"},
        {"Optimization stopped before completion.", ProgressLine::Stopped, 0, 0, ""},
        {"iteration: x/3  best: 0", ProgressLine::Other, 0, 0, ""},
        {"iteration: 3/3", ProgressLine::Other, 0, 0, ""},
        {"# Best score: ", ProgressLine::Other, 0, 0, ""},
        {"  iterations=2000  offsprings=100  mutation=0.03125  age=50  population=200",
         ProgressLine::Other, 0, 0, ""},
        {"", ProgressLine::Other, 0, 0, ""},
    };
    for (const auto& c : cases) {
        ProgressLine parsed = parseProgressLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind) << c.line;
        EXPECT_EQ(parsed.step, c.step) << c.line;
        EXPECT_EQ(parsed.steps, c.steps) << c.line;
        EXPECT_EQ(parsed.score, c.score) << c.line;
    }
}

TEST(ProgressLineTest, ElapsedTimeInMinutesAndHours) {
    EXPECT_EQ(elapsedText(0), "0:00");
    EXPECT_EQ(elapsedText(7.9), "0:07");
    EXPECT_EQ(elapsedText(754), "12:34");
    EXPECT_EQ(elapsedText(3723), "1:02:03");
}

// The best score on the status line, up to its separator.
std::string statusBest() {
    std::string status = runStatus->label();
    return status.substr(0, status.find("    "));
}

// What the bar showed while the run was under way.
std::string labelSeen, bestSeen;
float valueSeen = -1, maximumSeen = -1;

void recordBar() {
    labelSeen = runProgress->label();
    bestSeen = statusBest();
    valueSeen = runProgress->value();
    maximumSeen = runProgress->maximum();
}

using ProgressTest = GuiTest;

TEST_F(ProgressTest, BarFollowsTheRunWithTheBestScoreEverSeen) {
    // The generation's best drops after 2/4, as it does when the best
    // member is replaced; the bar keeps the best ever.
    writeStandIn(
        "echo $$\n"
        "echo 'iteration: 1/4  best: 0  worst: 0  killed: 0'\n"
        "echo 'iteration: 2/4  best: 50  worst: 1  killed: 0'\n"
        "echo 'iteration: 3/4  best: 40  worst: 1  killed: 1'\n"
        "read answer < go1\n"
        "echo 'iteration: 4/4  best: 45  worst: 1  killed: 0'\n"
        "echo 'polish: 1/2  best: 55'\n"
        "read answer < go2\n"
        "echo 'polish: 2/2  best: 60'\n"
        "echo '# Best score: 60'\n");
    // Each step lets the child go on by writing to the fifo it waits on,
    // one fifo a step: a second read of the same fifo could open it while
    // the first writer still holds it, and not wait.
    ASSERT_EQ(mkfifo("go1", 0600), 0);
    ASSERT_EQ(mkfifo("go2", 0600), 0);
    whenShown("iteration: 3/4", [] {
        recordBar();
        writeFile("go1", "\n");
        whenShown("polish: 1/2", [] {
            EXPECT_EQ(runProgress->label(), std::string("polish 1/2"));
            EXPECT_EQ(runProgress->value(), 1);
            EXPECT_EQ(runProgress->maximum(), 2);
            EXPECT_EQ(statusBest(), "best: 55");
            writeFile("go2", "\n");
        });
    });
    runOptimizer();
    stopWatching();
    EXPECT_EQ(labelSeen, "generation 3/4");
    EXPECT_EQ(valueSeen, 2) << "the line comes before its generation is computed";
    EXPECT_EQ(maximumSeen, 4);
    EXPECT_EQ(bestSeen, "best: 50");
    EXPECT_STREQ(runProgress->label(), "done");
    EXPECT_EQ(runProgress->value(), runProgress->maximum());
    EXPECT_EQ(statusBest(), "best: 60");
    // A point per line but the first (no generation computed yet): 50, 50
    // and 50 over the generations, 55 and 60 over the polish; the closing
    // score adds none, being the last.
    EXPECT_EQ(chartedScores(), (std::vector<double>{50, 50, 50, 55, 60}));
    EXPECT_EQ(runChart->size(), 5);

    // The next run starts from nothing.
    writeStandIn("exit 1\n");
    runOptimizer();
    EXPECT_STREQ(runProgress->label(), "ended without a result");
    EXPECT_EQ(statusBest(), "best: -");
    EXPECT_TRUE(chartedScores().empty());
    EXPECT_EQ(runChart->size(), 0);
}

TEST_F(ProgressTest, StoppedRunKeepsItsBarWhereItStopped) {
    writeStandIn(
        "echo $$\n"
        "echo 'iteration: 1/10  best: 0  worst: 0  killed: 0'\n"
        "echo 'iteration: 2/10  best: 7  worst: 0  killed: 0'\n"
        "echo\n"
        "echo 'Optimization stopped before completion.'\n"
        "echo '# Best score: 7'\n");
    runOptimizer();
    EXPECT_STREQ(runProgress->label(), "stopped");
    EXPECT_EQ(runProgress->value(), 1);
    EXPECT_EQ(runProgress->maximum(), 10);
    EXPECT_EQ(statusBest(), "best: 7");
}

// However many generations and rounds a run has, the chart holds a
// bounded number of points, spread over the whole run, and ends at the
// closing score.
TEST_F(ProgressTest, ChartSpreadsABoundedNumberOfPointsOverTheRun) {
    std::string lines = "1\n";
    for (int i = 1; i <= 5000; ++i) {
        lines += "iteration: " + std::to_string(i) + "/5000  best: " + std::to_string(i) +
                 "  worst: 0  killed: 0\n";
    }
    for (int i = 1; i <= 1000; ++i) {
        lines += "polish: " + std::to_string(i) + "/1000  best: " + std::to_string(6000 + i) + "\n";
    }
    lines += "# Best score: 9999\n";
    writeFile("lines.txt", lines);
    writeStandIn("cat lines.txt\n");
    runOptimizer();
    // The first generation computed, one point at each of the places of
    // the two phases, and the closing score.
    const std::vector<double>& points = chartedScores();
    ASSERT_EQ(points.size(), size_t(chartGenerationPoints + chartPolishPoints + 2));
    EXPECT_EQ(runChart->size(), static_cast<int>(points.size()));
    EXPECT_EQ(points.front(), 2);
    EXPECT_EQ(points[chartGenerationPoints / 2], 2500) << "spread over the generations";
    EXPECT_EQ(points[chartGenerationPoints], 5000);
    EXPECT_EQ(points[chartGenerationPoints + chartPolishPoints / 2], 6500);
    EXPECT_EQ(points.back(), 9999);
}

}  // namespace

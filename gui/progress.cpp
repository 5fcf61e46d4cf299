// progress.cpp - see progress.h.
#include "progress.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Chart.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Progress.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Fl_Counter* polishCounter = nullptr;
Fl_Progress* runProgress = nullptr;
Fl_Box* runStatus = nullptr;
Fl_Chart* runChart = nullptr;

namespace {

using Clock = std::chrono::steady_clock;

// The run being shown: when it started, the best score so far (the best
// ever: a generation's best drops when its best member is replaced), and
// how it ended.
struct RunProgress {
    Clock::time_point start;
    std::string bestText;
    double bestValue = 0;
    bool polishing = false;
    bool stopped = false;
    bool finished = false;
    long shownSeconds = -1;
    int chartSlot = -1;   // the last point's place in its phase
    std::string charted;  // the score of the last point
    std::vector<double> points;
};
RunProgress run;

// The bar's text and fill: step of steps done.
void showStage(const std::string& label, unsigned long done, unsigned long steps) {
    runProgress->copy_label(label.c_str());
    runProgress->minimum(0);
    runProgress->maximum(steps == 0 ? 1 : static_cast<float>(steps));
    runProgress->value(static_cast<float>(done));
}

double secondsSinceStart() {
    return std::chrono::duration<double>(Clock::now() - run.start).count();
}

// The status line: best score so far and the time taken.
void showStatus() {
    long seconds = static_cast<long>(secondsSinceStart());
    std::string best = run.bestText.empty() ? "-" : run.bestText;
    std::string text = "best: " + best + "    time: " + elapsedText(seconds);
    runStatus->copy_label(text.c_str());
    run.shownSeconds = seconds;
}

// Keeps score if it beats the best so far. A NaN beats nothing, and is
// itself beaten by any number.
void noteScore(const std::string& score) {
    double value = std::strtod(score.c_str(), nullptr);
    bool better = run.bestText.empty() || value > run.bestValue ||
                  (std::isnan(run.bestValue) && !std::isnan(value));
    if (!better) return;
    run.bestText = score;
    run.bestValue = value;
}

// Draws the best score so far as the chart's next point. The chart spans
// the points' own range with a small margin: FLTK's automatic range
// always takes in 0, where a climb from 410 to 416 million is a flat line.
void addPoint() {
    run.charted = run.bestText;
    run.points.push_back(run.bestValue);
    runChart->add(run.bestValue);
    auto range = std::minmax_element(run.points.begin(), run.points.end());
    double low = *range.first, high = *range.second;
    double margin = high > low ? (high - low) * 0.05 : std::max(1.0, std::fabs(high) * 1e-3);
    runChart->bounds(low - margin, high + margin);
}

// Adds the best score so far to the chart when the run has reached the
// next of a phase's `points` places (step of steps) since the last point;
// the phase's places start at `first`. A NaN is not drawn.
void chartBest(unsigned long step, unsigned long steps, int first, int points) {
    if (steps == 0 || std::isnan(run.bestValue)) return;
    int slot = first + static_cast<int>(std::min(step, steps) * points / steps);
    if (slot <= run.chartSlot) return;
    run.chartSlot = slot;
    addPoint();
}

}  // namespace

void buildProgressArea() {
    polishCounter = new Fl_Counter(114, 316, 140, 24, "Polish");
    polishCounter->align(FL_ALIGN_LEFT);
    polishCounter->bounds(0, 100000);
    polishCounter->step(10);
    polishCounter->lstep(1000);
    polishCounter->value(0);
    polishCounter->tooltip("rounds of improvement after the search (0: none)");
    runProgress = new Fl_Progress(4, 348, 258, 20);
    runProgress->selection_color(fl_rgb_color(140, 180, 230));
    runProgress->labelsize(12);
    runStatus = new Fl_Box(4, 370, 258, 22);
    runStatus->box(FL_NO_BOX);
    runStatus->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    runStatus->labelsize(12);
    showStage("", 0, 1);
    runChart = new Fl_Chart(634, 32, 158, 284, "Best score so far");
    runChart->type(FL_LINE_CHART);
    runChart->box(FL_DOWN_BOX);
    runChart->color(FL_BACKGROUND2_COLOR);
    runChart->selection_color(FL_BLUE);
    runChart->align(FL_ALIGN_TOP_LEFT);
    runChart->maxsize(chartGenerationPoints + chartPolishPoints + 2);
}

ProgressLine parseProgressLine(const std::string& line) {
    ProgressLine parsed;
    char score[64];
    unsigned long step = 0, steps = 0;
    const char* text = line.c_str();
    if (std::sscanf(text, "iteration: %lu/%lu  best: %63s", &step, &steps, score) == 3) {
        parsed.kind = ProgressLine::Generation;
    } else if (std::sscanf(text, "polish: %lu/%lu  best: %63s", &step, &steps, score) == 3) {
        parsed.kind = ProgressLine::PolishRound;
    } else if (std::strncmp(text, "# Best score: ", 14) == 0 &&
               std::sscanf(text + 14, "%63s", score) == 1) {
        parsed.kind = ProgressLine::Result;
    } else {
        if (line == "Optimization stopped before completion.") parsed.kind = ProgressLine::Stopped;
        return parsed;
    }
    parsed.step = step;
    parsed.steps = steps;
    parsed.score = score;
    return parsed;
}

std::string elapsedText(double seconds) {
    long whole = static_cast<long>(seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

void startProgress() {
    run = RunProgress();
    run.start = Clock::now();
    runChart->clear();
    showStage("starting", 0, 1);
    showStatus();
}

void noteRunLine(const std::string& line) {
    ProgressLine parsed = parseProgressLine(line);
    switch (parsed.kind) {
    case ProgressLine::Other:
        return;
    case ProgressLine::Generation:
        // The line comes before its generation is computed: one fewer is done.
        showStage("generation " + std::to_string(parsed.step) + "/" + std::to_string(parsed.steps),
                  parsed.step - 1, parsed.steps);
        break;
    case ProgressLine::PolishRound:
        run.polishing = true;
        showStage("polish " + std::to_string(parsed.step) + "/" + std::to_string(parsed.steps),
                  parsed.step, parsed.steps);
        break;
    case ProgressLine::Result:
        run.finished = true;
        if (run.stopped) {
            runProgress->copy_label("stopped");
        } else {
            showStage("done", 1, 1);
        }
        break;
    case ProgressLine::Stopped:
        run.stopped = true;
        return;
    }
    if (!parsed.score.empty()) noteScore(parsed.score);
    if (parsed.kind == ProgressLine::Generation) {
        // The first line's scores are those of no generation yet (0): a
        // point there would squash the climb against the chart's top.
        if (parsed.step > 1) chartBest(parsed.step, parsed.steps, 0, chartGenerationPoints);
    } else if (parsed.kind == ProgressLine::PolishRound) {
        chartBest(parsed.step, parsed.steps, chartGenerationPoints, chartPolishPoints);
    } else if (parsed.kind == ProgressLine::Result) {
        // The closing score is the best ever by definition; the last
        // generation has no progress line, so it may be a new point.
        run.bestText = parsed.score;
        run.bestValue = std::strtod(parsed.score.c_str(), nullptr);
        if (run.charted != run.bestText && !std::isnan(run.bestValue)) addPoint();
    }
    showStatus();
}

void tickProgress() {
    if (static_cast<long>(secondsSinceStart()) != run.shownSeconds) showStatus();
}

void endProgress() {
    if (!run.finished) showStage("ended without a result", 0, 1);
    showStatus();
}

const std::vector<double>& chartedScores() {
    return run.points;
}

bool polishing() {
    return run.polishing;
}

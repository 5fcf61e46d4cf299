// progress.cpp - see progress.h.
#include "progress.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Progress.H>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Fl_Counter* polishCounter = nullptr;
Fl_Progress* runProgress = nullptr;
Fl_Box* runStatus = nullptr;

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
    // The closing score is the best ever by definition.
    if (parsed.kind == ProgressLine::Result) run.bestText = parsed.score;
    showStatus();
}

void tickProgress() {
    if (static_cast<long>(secondsSinceStart()) != run.shownSeconds) showStatus();
}

void endProgress() {
    if (!run.finished) showStage("ended without a result", 0, 1);
    showStatus();
}

bool polishing() {
    return run.polishing;
}

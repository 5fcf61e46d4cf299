// progress.h - a run at a glance, in the free space of the main window:
// below the Options box the "Polish" counter (rounds of improvement after
// the search), a bar for the generation or polish round under way and a
// line with the best score found so far and the time the run has taken;
// right of the Inventory box, above the map buttons, a chart of the best
// score so far over the run.
#pragma once

#include <string>
#include <vector>

class Fl_Box;
class Fl_Chart;
class Fl_Counter;
class Fl_Progress;

extern Fl_Counter* polishCounter;
extern Fl_Progress* runProgress;
extern Fl_Box* runStatus;
extern Fl_Chart* runChart;

// The chart's points: at most this many over the generations of a run,
// and this many more over its polish rounds, whatever their numbers.
const int chartGenerationPoints = 150;
const int chartPolishPoints = 50;

// Makes the four widgets in the current group (the main window), where
// no other widget is.
void buildProgressArea();

// What one line of the optimizer tells about the run's progress.
struct ProgressLine {
    enum Kind { Other, Generation, PolishRound, Result, Stopped };
    Kind kind = Other;
    unsigned long step = 0;    // generation or round the line announces
    unsigned long steps = 0;   // how many there are in all
    std::string score;         // the score as printed, for the three first kinds
};

// Reads a progress line ("iteration: 3/2000  best: 1234  worst: ..."), a
// polish line ("polish: 4/100  best: 1234"), the closing score ("# Best
// score: 1234") and the stop message; anything else is Other.
ProgressLine parseProgressLine(const std::string& line);

// A run's time as the status line shows it: "0:07", "12:34", "1:02:03".
std::string elapsedText(double seconds);

// A new run starts: bar empty, no best score, time 0.
void startProgress();

// One line of the run, as shown in the output area.
void noteRunLine(const std::string& line);

// Brings the time on the status line up to date; cheap when nothing
// changed.
void tickProgress();

// The run has ended.
void endProgress();

// The scores the chart shows, in order.
const std::vector<double>& chartedScores();

// True once the run's lines show that the polish has begun (an interrupt
// then ends the current round rather than the current generation).
bool polishing();

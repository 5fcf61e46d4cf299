// progress.h - a run at a glance, in the free space below the Options
// box: the "Polish" counter (rounds of improvement after the search), a
// bar for the generation or polish round under way, and a line with the
// best score found so far and the time the run has taken.
#pragma once

#include <string>

class Fl_Box;
class Fl_Counter;
class Fl_Progress;

extern Fl_Counter* polishCounter;
extern Fl_Progress* runProgress;
extern Fl_Box* runStatus;

// Makes the three widgets in the current group (the main window), below
// the Options box, where no specified widget is.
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

// True once the run's lines show that the polish has begun (an interrupt
// then ends the current round rather than the current generation).
bool polishing();

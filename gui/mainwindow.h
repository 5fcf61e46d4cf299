// mainwindow.h - the main window of veinplot-gui and the program-wide
// handles through which the actions reach its widgets.
#pragma once

#include <string>
#include <vector>

class Fl_Button;
class Fl_Counter;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Window;

// Number of probe kinds that have an inventory counter (all but Basic).
const int inventoryKinds = 20;

extern Fl_Window* mainWindow;

// Priorities: the weights of the three totals.
extern Fl_Counter* storageCounter;
extern Fl_Counter* revenueCounter;
extern Fl_Counter* productionCounter;

// Options of the search.
extern Fl_Counter* iterationsCounter;
extern Fl_Counter* offspringsCounter;
extern Fl_Counter* mutationCounter;
extern Fl_Counter* populationCounter;
extern Fl_Counter* ageCounter;

// One counter per owned probe kind, in the order of probeNames.
extern std::vector<Fl_Counter*> inventoryCounters;
// Display names of the probe kinds; the counters' labels point into it.
extern const std::vector<std::string> probeNames;

extern Fl_Button* loadButton;
extern Fl_Button* editSitesButton;
extern Fl_Button* saveButton;
extern Fl_Button* optimizeButton;
extern Fl_Button* stopButton;
extern Fl_Button* mapButton;
extern Fl_Button* savePlacementButton;

// The output area at the bottom of the window.
extern Fl_Text_Buffer* outputBuffer;
extern Fl_Text_Display* outputDisplay;

// Builds the main window and all its widgets; the window stays hidden.
void buildMainWindow();

// A counter's value as a whole number, truncated toward zero (held
// within the int range).
int wholeValue(const Fl_Counter* counter);

// mainwindow.cpp - see mainwindow.h.
#include "mainwindow.h"

#include "inventoryfile.h"
#include "mapwindow.h"
#include "placement.h"
#include "progress.h"
#include "runner.h"
#include "siteeditor.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Simple_Counter.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <limits>

Fl_Window* mainWindow = nullptr;
Fl_Counter* storageCounter = nullptr;
Fl_Counter* revenueCounter = nullptr;
Fl_Counter* productionCounter = nullptr;
Fl_Counter* iterationsCounter = nullptr;
Fl_Counter* offspringsCounter = nullptr;
Fl_Counter* mutationCounter = nullptr;
Fl_Counter* populationCounter = nullptr;
Fl_Counter* ageCounter = nullptr;
std::vector<Fl_Counter*> inventoryCounters(inventoryKinds, nullptr);
const std::vector<std::string> probeNames = {
    "Mining G1",   "Mining G2",   "Mining G3",   "Mining G4",
    "Mining G5",   "Mining G6",   "Mining G7",   "Mining G8",
    "Mining G9",   "Mining G10",  "Research G1", "Research G2",
    "Research G3", "Research G4", "Research G5", "Research G6",
    "Booster G1",  "Booster G2",  "Storage",     "Duplicator",
};
Fl_Button* loadButton = nullptr;
Fl_Button* editSitesButton = nullptr;
Fl_Button* saveButton = nullptr;
Fl_Button* optimizeButton = nullptr;
Fl_Button* stopButton = nullptr;
Fl_Button* mapButton = nullptr;
Fl_Button* savePlacementButton = nullptr;
Fl_Text_Buffer* outputBuffer = nullptr;
Fl_Text_Display* outputDisplay = nullptr;

namespace {

// Width and height of the counters of the two left boxes.
const int settingW = 140;
const int settingH = 24;

// Opens a sunken, labelled box as the current group.
Fl_Group* beginBox(int x, int y, int w, int h, const char* label) {
    Fl_Group* box = new Fl_Group(x, y, w, h, label);
    box->box(FL_DOWN_BOX);
    box->align(FL_ALIGN_TOP_LEFT);
    box->begin();
    return box;
}

// Makes one counter of the Priorities or Options box, its label to its
// left, with its steps and start value.
Fl_Counter* makeSetting(int y, const char* label, double step, double lstep,
                        double start) {
    Fl_Counter* counter = new Fl_Counter(114, y, settingW, settingH, label);
    counter->align(FL_ALIGN_LEFT);
    counter->step(step);
    counter->lstep(lstep);
    counter->value(start);
    return counter;
}

// The three weights.
void buildPriorities() {
    Fl_Group* box = beginBox(4, 32, 258, 96, "Priorities");
    storageCounter = makeSetting(36, "Storage", 1, 100, 1000);
    revenueCounter = makeSetting(68, "Revenue", 1, 100, 10);
    productionCounter = makeSetting(100, "Production", 1, 100, 1);
    box->end();
}

// The five search options with their lower (and upper) bounds.
void buildOptions() {
    Fl_Group* box = beginBox(4, 148, 258, 160, "Options");
    iterationsCounter = makeSetting(152, "Iterations", 1, 100, 2000);
    iterationsCounter->minimum(1);
    offspringsCounter = makeSetting(184, "Offsprings", 1, 100, 100);
    offspringsCounter->minimum(1);
    mutationCounter = makeSetting(216, "Mutation rate", 0.001, 0.1, 0.03125);
    mutationCounter->bounds(0, 1);
    populationCounter = makeSetting(248, "Population", 1, 100, 200);
    populationCounter->minimum(1);
    ageCounter = makeSetting(280, "Age", 1, 100, 50);
    ageCounter->minimum(0);
    box->end();
}

// Inventory counter `index`, in column x at row `row`.
void makeInventoryCounter(int index, int x, int row) {
    Fl_Counter* counter = new Fl_Simple_Counter(x, 36 + 32 * row, 80, 24,
                                                probeNames[index].c_str());
    counter->align(FL_ALIGN_LEFT);
    counter->step(1);
    counter->value(0);
    counter->minimum(0);
    inventoryCounters[index] = counter;
}

// Makes a button with its action.
Fl_Button* makeButton(int x, int y, int w, int h, const char* label,
                      Fl_Callback* action) {
    Fl_Button* button = new Fl_Button(x, y, w, h, label);
    button->callback(action);
    return button;
}

// The 20 inventory counters in two columns, and the file buttons.
void buildInventory() {
    Fl_Group* box = beginBox(270, 32, 356, 352, "Inventory");
    for (int k = 0; k < 10; ++k) makeInventoryCounter(k, 364, k);
    for (int k = 0; k < 10; ++k) makeInventoryCounter(10 + k, 542, k);
    loadButton = makeButton(274, 356, 80, 24, "Load", loadInventory);
    editSitesButton = makeButton(363, 356, 80, 24, "Edit Sites", showSiteEditor);
    saveButton = makeButton(542, 356, 80, 24, "Save", saveInventory);
    box->end();
}

// The last run's placement: as a map, and kept as a setup file. They sit
// in the free column right of the Inventory box, level with its buttons.
void buildPlacementButtons() {
    mapButton = makeButton(634, 324, 158, 24, "Map", showMap);
    savePlacementButton = makeButton(634, 356, 158, 24, "Save placement", savePlacement);
}

// OPTIMIZE!, STOP! and the output area below them.
void buildRunArea() {
    optimizeButton = makeButton(8, 400, 696, 40, "OPTIMIZE!", runOptimizer);
    optimizeButton->labelsize(24);
    stopButton = makeButton(708, 400, 80, 40, "STOP!", stopOptimizer);
    stopButton->labelsize(24);
    outputBuffer = new Fl_Text_Buffer(0, 1024);
    outputDisplay = new Fl_Text_Display(4, 446, 792, 150);
    outputDisplay->buffer(outputBuffer);
    outputDisplay->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
}

}  // namespace

void buildMainWindow() {
    mainWindow = new Fl_Window(800, 600, "VeinPlot GUI (veinplot 0.4)");
    buildPriorities();
    buildOptions();
    buildInventory();
    buildRunArea();
    buildPlacementButtons();
    buildProgressArea();
    mainWindow->callback(closeMainWindow);
    mainWindow->resizable(outputDisplay);
    mainWindow->end();
}

int wholeValue(const Fl_Counter* counter) {
    double value = counter->value();
    if (!(value > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (!(value < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

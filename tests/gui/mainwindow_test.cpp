// Main window: the counters' steps and bounds as a user meets them by
// clicking the arrows, and the way the window grows.
#include "guitest.h"

#include "mainwindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

namespace {

struct ClickCase {
    const char* what;
    Fl_Counter** counter;
    double arrow;
    int clicks;
    double expected;
};

using MainWindowTest = GuiTest;

TEST_F(MainWindowTest, ArrowClicksStepAndStopAtTheBounds) {
    Fl_Counter* mining1 = nullptr;
    const ClickCase cases[] = {
        {"storage single left", &storageCounter, singleLeftArrow, 1, 999},
        {"storage double right", &storageCounter, doubleRightArrow, 1, 1100},
        {"revenue single right", &revenueCounter, singleRightArrow, 2, 12},
        {"production goes negative", &productionCounter, doubleLeftArrow, 1, -99},
        {"iterations stop at 1", &iterationsCounter, doubleLeftArrow, 25, 1},
        {"offsprings stop at 1", &offspringsCounter, doubleLeftArrow, 2, 1},
        {"population stop at 1", &populationCounter, singleLeftArrow, 300, 1},
        {"age stops at 0", &ageCounter, doubleLeftArrow, 1, 0},
        {"age single right", &ageCounter, singleRightArrow, 1, 51},
        {"mutation stops at 1", &mutationCounter, doubleRightArrow, 11, 1},
        {"mutation stops at 0", &mutationCounter, doubleLeftArrow, 1, 0},
        {"inventory stops at 0", &mining1, simpleLeftArrow, 1, 0},
        {"inventory single right", &mining1, simpleRightArrow, 3, 3},
    };
    for (const ClickCase& c : cases) {
        resetWidgets();
        mining1 = inventoryCounters[0];
        clickArrow(*c.counter, c.arrow, c.clicks);
        EXPECT_DOUBLE_EQ((*c.counter)->value(), c.expected) << c.what;
    }
}

TEST_F(MainWindowTest, MutationArrowsMoveByTheirSteps) {
    double start = mutationCounter->value();
    clickArrow(mutationCounter, singleRightArrow, 1);
    EXPECT_NEAR(mutationCounter->value(), start + 0.001, 0.0006);
    double afterSingle = mutationCounter->value();
    clickArrow(mutationCounter, doubleRightArrow, 1);
    EXPECT_NEAR(mutationCounter->value(), afterSingle + 0.1, 1e-9);
}

TEST_F(MainWindowTest, OnlyTheOutputAreaTakesAddedHeight) {
    int displayY = outputDisplay->y(), displayH = outputDisplay->h();
    int buttonY = optimizeButton->y(), buttonH = optimizeButton->h();
    int saveY = saveButton->y(), iterationsY = iterationsCounter->y();
    mainWindow->size(800, 750);
    Fl::check();
    EXPECT_EQ(outputDisplay->y(), displayY);
    EXPECT_EQ(outputDisplay->h(), displayH + 150);
    EXPECT_EQ(optimizeButton->y(), buttonY);
    EXPECT_EQ(optimizeButton->h(), buttonH);
    EXPECT_EQ(saveButton->y(), saveY);
    EXPECT_EQ(iterationsCounter->y(), iterationsY);
    mainWindow->size(800, 600);
    Fl::check();
    EXPECT_EQ(outputDisplay->h(), displayH);
}

}  // namespace

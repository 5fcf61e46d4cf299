// Main window: the counters' steps and bounds as a user meets them by
// clicking the arrows, and the way the window grows.
#include "guitest.h"

#include "mainwindow.h"
#include "progress.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

namespace {

// Drives the main window through its widgets and checks what they then report. The counter tests
// reset the widgets, send arrow clicks and read the value back, so steps and bounds are tested
// together. The layout tests compare widget rectangles: one walks the tree of groups and tests
// pairs for overlap, the other resizes the window and measures what moved. They work on the
// program's global widgets, so a case has to set its starting state first.
struct ClickCase {
    const char* what;
    // Address of the pointer, followed only at click time, because mining1 is still null when the
    // table is built.
    Fl_Counter** counter;
    double arrow;
    int clicks;
    double expected;
};

using MainWindowTest = GuiTest;

TEST_F(MainWindowTest, ArrowClicksStepAndStopAtTheBounds) {
    Fl_Counter* mining1 = nullptr;
    // Click counts for a bound go past it on purpose: 101 double steps of 1000 on the polish
    // counter would make 101000, and the value must stay at 100000.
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
        {"polish single right", &polishCounter, singleRightArrow, 2, 20},
        {"polish double right", &polishCounter, doubleRightArrow, 1, 1000},
        {"polish stops at 0", &polishCounter, singleLeftArrow, 1, 0},
        {"polish stops at 100000", &polishCounter, doubleRightArrow, 101, 100000},
    };
    for (const ClickCase& c : cases) {
        // Rows depend on starting from the defaults: without the reset, the second storage row
        // would start at 999 and end at 1099, not 1100.
        resetWidgets();
        mining1 = inventoryCounters[0];
        clickArrow(*c.counter, c.arrow, c.clicks);
        EXPECT_DOUBLE_EQ((*c.counter)->value(), c.expected) << c.what;
    }
}

TEST_F(MainWindowTest, MutationArrowsMoveByTheirSteps) {
    double start = mutationCounter->value();
    clickArrow(mutationCounter, singleRightArrow, 1);
    // A click also rounds to the counter's step, which can shift the result by up to 0.0005. From
    // 0.03125, for example, it gives 0.032 where the plain sum is 0.03225.
    EXPECT_NEAR(mutationCounter->value(), start + 0.001, 0.0006);
    double afterSingle = mutationCounter->value();
    clickArrow(mutationCounter, doubleRightArrow, 1);
    // The first click left the value on the step grid, so no rounding is left to allow for.
    EXPECT_NEAR(mutationCounter->value(), afterSingle + 0.1, 1e-9);
}

// Every widget inside the window, with the groups it is in.
void collectWidgets(Fl_Group* group, std::vector<Fl_Widget*>& widgets) {
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        widgets.push_back(child);
        // A text display's scrollbars are its own business.
        if (child->as_group() != nullptr && child != outputDisplay) {
            collectWidgets(child->as_group(), widgets);
        }
    }
}

// Strict comparisons let neighbours touch: a box at x 0 of width 10 does not overlap one at x 10.
bool overlap(const Fl_Widget* a, const Fl_Widget* b) {
    return a->x() < b->x() + b->w() && b->x() < a->x() + a->w() && a->y() < b->y() + b->h() &&
           b->y() < a->y() + a->h();
}

// Widgets added to the window must find free space of it: no two
// widgets overlap unless one is the group holding the other, and all lie
// inside the window.
TEST_F(MainWindowTest, NoWidgetsOverlap) {
    std::vector<Fl_Widget*> widgets;
    collectWidgets(mainWindow, widgets);
    for (Fl_Widget* a : widgets) {
        EXPECT_TRUE(a->x() >= 0 && a->y() >= 0 && a->x() + a->w() <= mainWindow->w() &&
                    a->y() + a->h() <= mainWindow->h())
            << (a->label() ? a->label() : "unlabelled") << " leaves the window";
        for (Fl_Widget* b : widgets) {
            // Ordering by address takes each pair once and skips a widget paired with itself.
            if (a >= b || a->contains(b) || b->contains(a)) continue;
            EXPECT_FALSE(overlap(a, b)) << (a->label() ? a->label() : "unlabelled") << " and "
                                        << (b->label() ? b->label() : "unlabelled");
        }
    }
}

TEST_F(MainWindowTest, OnlyTheOutputAreaTakesAddedHeight) {
    int displayY = outputDisplay->y(), displayH = outputDisplay->h();
    int buttonY = optimizeButton->y(), buttonH = optimizeButton->h();
    int saveY = saveButton->y(), iterationsY = iterationsCounter->y();
    // The 150 expected below assumes a window 600 high before this call.
    mainWindow->size(800, 750);
    // Handles pending window events before the geometry is read.
    Fl::check();
    EXPECT_EQ(outputDisplay->y(), displayY);
    EXPECT_EQ(outputDisplay->h(), displayH + 150);
    EXPECT_EQ(optimizeButton->y(), buttonY);
    EXPECT_EQ(optimizeButton->h(), buttonH);
    EXPECT_EQ(saveButton->y(), saveY);
    EXPECT_EQ(iterationsCounter->y(), iterationsY);
    // Shrinking must give back exactly the added height, and it restores the size for whatever
    // uses the window next.
    mainWindow->size(800, 600);
    Fl::check();
    EXPECT_EQ(outputDisplay->h(), displayH);
}

}  // namespace

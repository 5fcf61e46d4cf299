// Site editor: the sightseeing counters' bounds under clicks, the modal
// window, and the reset to defaults.
#include "guitest.h"

#include "mainwindow.h"
#include "siteeditor.h"

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Window.H>

namespace {

using SiteEditorTest = GuiTest;

// The start value of a case is the site's full count, so site 214 begins at 2: one click left
// gives 1, three stop at 0, and one right stays at 2. Site 101 begins at 1, and a click right
// leaves it there.
TEST_F(SiteEditorTest, SightseeingCountersStayWithinZeroAndTheFullCount) {
    struct Case {
        int site;
        double arrow;
        int clicks;
        double expected;
    };
    const Case cases[] = {
        {214, simpleLeftArrow, 1, 1},  {214, simpleLeftArrow, 3, 0},
        {214, simpleRightArrow, 1, 2}, {101, simpleLeftArrow, 2, 0},
        {101, simpleRightArrow, 1, 1}, {505, simpleLeftArrow, 1, 1},
    };
    showSiteEditor(nullptr, nullptr);
    Fl::check();
    for (const Case& c : cases) {
        // The cases share one window, and without the reset the clicks of one case would shift the
        // start value of the next.
        resetSiteEditor();
        Fl_Counter* counter = siteRows.at(c.site).sightCounter;
        ASSERT_NE(counter, nullptr) << c.site;
        clickArrow(counter, c.arrow, c.clicks);
        EXPECT_EQ(counter->value(), c.expected) << "site " << c.site;
    }
}

TEST_F(SiteEditorTest, SitesWithoutSpotsHaveOnlyACheckButton) {
    int withCounter = 0;
    for (const auto& entry : siteRows) {
        const SiteRow& row = entry.second;
        ASSERT_NE(row.keepButton, nullptr) << entry.first;
        // A counter exists exactly when the full count is above zero, so a null counter is a
        // normal state that other code has to check for.
        EXPECT_EQ(row.sightCounter != nullptr, row.fullSightseeing > 0) << entry.first;
        EXPECT_EQ(row.keepButton->label(), std::to_string(entry.first));
        if (row.sightCounter != nullptr) ++withCounter;
    }
    EXPECT_EQ(siteRows.size(), 104u);
    EXPECT_EQ(withCounter, 34);
}

TEST_F(SiteEditorTest, ModalEditorBlocksTheMainWindowUntilClosed) {
    showSiteEditor(nullptr, nullptr);
    Fl::check();
    ASSERT_TRUE(siteEditorWindow->shown());
    clickArrow(storageCounter, singleRightArrow, 1);
    // The counter must still hold 1000 here. The same click after the editor is hidden gives 1001,
    // which shows that the click itself works.
    EXPECT_EQ(storageCounter->value(), 1000) << "main window took a click";
    // A click inside the editor must still get through while it is modal, and it leaves an edit
    // for the reopening step below.
    clickWidget(siteRows.at(105).keepButton, 0.2);
    EXPECT_EQ(siteRows.at(105).keepButton->value(), 0);
    siteEditorWindow->hide();
    Fl::check();
    clickArrow(storageCounter, singleRightArrow, 1);
    EXPECT_EQ(storageCounter->value(), 1001);
    showSiteEditor(nullptr, nullptr);
    Fl::check();
    EXPECT_EQ(siteRows.at(105).keepButton->value(), 0) << "edit lost on reopening";
}

TEST_F(SiteEditorTest, ResetTurnsEverySiteOnAtItsFullCount) {
    // The values are set directly on the widgets, so the reset is tested without showing the
    // window.
    siteRows.at(105).keepButton->value(0);
    siteRows.at(214).keepButton->value(0);
    siteRows.at(214).sightCounter->value(0);
    siteRows.at(101).sightCounter->value(0);
    resetSiteEditor();
    for (const auto& entry : siteRows) {
        const SiteRow& row = entry.second;
        EXPECT_EQ(row.keepButton->value(), 1) << entry.first;
        if (row.sightCounter != nullptr) {
            EXPECT_EQ(row.sightCounter->value(), row.fullSightseeing) << entry.first;
        }
    }
}

}  // namespace

// Inventory file: the written form that Save produces, what Load makes of
// each kind of row, and that a failed Save keeps the old file.
#include "guitest.h"

#include "inventoryfile.h"
#include "mainwindow.h"
#include "runner.h"
#include "siteeditor.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Text_Buffer.H>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Indexes of some inventory counters.
const int mining1 = 0, mining2 = 1, mining10 = 9, research2 = 11;
// The indexes start at 0 and follow the order in which Save writes the kinds: M1 to M10 take 0 to
// 9, so R2 is 11.
const int storage = 18, duplicator = 19;

// Switches a site off.
void removeSite(int id) {
    siteRows.at(id).keepButton->value(0);
}

// Sets a site's sightseeing counter.
void setSights(int id, double value) {
    // The site must have a sightseeing counter, as the pointer is null at sites without spots.
    // Setting value() directly does not clamp, which lets tests store counts above the full one.
    siteRows.at(id).sightCounter->value(value);
}

// Sets every inventory counter to 0.
void clearCounters() {
    for (Fl_Counter* counter : inventoryCounters) counter->value(0);
}

// Saves and returns what reached the file and standard error.
std::pair<std::string, std::string> save() {
    // Google Test allows one capture of standard error at a time, so callers must not have one
    // open. The first string returned is also empty when inventory.txt cannot be read, for example
    // because it is a directory.
    CaptureStderr();
    saveInventory();
    std::string errors = GetCapturedStderr();
    return {readFile("inventory.txt"), errors};
}

// Writes the file, loads it, and returns what went to standard error.
std::string load(const std::string& file) {
    writeFile("inventory.txt", file);
    CaptureStderr();
    loadInventory();
    return GetCapturedStderr();
}

// The entries of the directory other than inventory.txt.
std::vector<std::string> otherFiles() {
    std::vector<std::string> names;
    // This lists the test's own temporary directory, so a temporary file left behind by a Save
    // shows up here, and so does a .bak file.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name != "inventory.txt") names.push_back(name);
    }
    return names;
}

using InventoryFileTest = GuiTest;

TEST_F(InventoryFileTest, SaveWritesTheWrittenForm) {
    struct Case {
        const char* what;
        std::map<int, double> counters;
        std::vector<int> removed;
        std::map<int, double> sights;
        const char* expected;
    };
    // The full count of site 214 is 2, so a count of 1 is written as "+214,1". Once the site is
    // removed only "-214" is written, whatever its count. Site 505 is removed before 214 here but
    // is written after it. 2.9 becomes 2 and -1.5 becomes -1, where rounding down would give -2.
    const Case cases[] = {
        {"nothing owned, no site edits", {}, {}, {}, ""},
        {"the worked example", {{mining1, 3}, {research2, 1}}, {105}, {{214, 1}},
         "M1,3\nR2,1\n-105\n+214,1\n"},
        {"kinds in code order, Storage before Duplicator",
         {{duplicator, 1}, {storage, 2}, {mining10, 7}, {mining2, 1}}, {}, {},
         "M2,1\nM10,7\nS,2\nD,1\n"},
        {"sites in id order, removal wins over a lowered count", {},
         {505, 214}, {{214, 0}, {101, 0}, {513, 1}},
         "+101,0\n-214\n-505\n+513,1\n"},
        {"counts truncate toward zero, a count above the full one is not written",
         {{mining1, 2.9}, {mining2, -1.5}}, {}, {{106, 5}}, "M1,2\nM2,-1\n"},
    };
    for (const Case& c : cases) {
        // Without the reset, the counts and removed sites of one case would show up in the file of
        // the next.
        resetWidgets();
        for (const auto& counter : c.counters) inventoryCounters[counter.first]->value(counter.second);
        for (int id : c.removed) removeSite(id);
        for (const auto& sight : c.sights) setSights(sight.first, sight.second);
        auto result = save();
        EXPECT_EQ(result.first, c.expected) << c.what;
        EXPECT_EQ(result.second, "") << c.what;
        EXPECT_TRUE(otherFiles().empty()) << c.what;
    }
}

// In sites, the key is the site id and the pair holds the keep button's value, 1 for on, and then
// the sightseeing count. Sites that a case does not name are not checked.
struct LoadCase {
    const char* what;
    const char* file;
    const char* errors;
    std::map<int, double> counters;                 // expected, all others 0
    std::map<int, std::pair<int, double>> sites;    // expected keep and count
};

// Checks the counters and the sites named by the case; the counters it
// does not name must still be 0, after starting from all 0.
void checkLoad(const LoadCase& c) {
    for (int i = 0; i < inventoryKinds; ++i) {
        auto expected = c.counters.find(i);
        // The case is const, so the lookup uses find; a kind without an entry is expected to be 0.
        double value = expected == c.counters.end() ? 0 : expected->second;
        EXPECT_EQ(inventoryCounters[i]->value(), value) << c.what << ", counter " << i;
    }
    for (const auto& site : c.sites) {
        const SiteRow& row = siteRows.at(site.first);
        EXPECT_EQ(row.keepButton->value(), site.second.first) << c.what << ", site " << site.first;
        // Sites without spots, such as 102, have no counter, so the second number of their pair is
        // not compared.
        if (row.sightCounter != nullptr) {
            EXPECT_EQ(row.sightCounter->value(), site.second.second)
                << c.what << ", site " << site.first;
        }
    }
}

TEST_F(InventoryFileTest, LoadAppliesEachKindOfRow) {
    // A bad row is either skipped, and the rows after it still apply, or it ends the load, and the
    // rows before it stay applied. With "M2,2", "M1,x", "-105" the M2 counter is 2 while site 105
    // stays on. In "M1, 3x" the blank and the trailing letter are ignored, giving 3. A count row
    // does not switch a removed site back on: "-214" then "+214,1" leaves it off with count 1.
    const LoadCase cases[] = {
        {"one probe row", "M1,3\n", "", {{mining1, 3}}, {}},
        {"the last row of a kind wins", "M1,3\nM1,5\n", "", {{mining1, 5}}, {}},
        {"comments, blanks and CR LF", "# mine\r\n\r\nM1, 3x # three\r\nS,2", "",
         {{mining1, 3}, {storage, 2}}, {}},
        {"negative counts are shown as they are", "D,-4\n", "", {{duplicator, -4}}, {}},
        {"Basic has no counter", "B,2\nM2,1\n", "invalid probe code\n", {{mining2, 1}}, {}},
        {"codes compare whole and case-sensitive", "m1,1\nM1x,1\nM1 ,1\n",
         "invalid probe code\ninvalid probe code\ninvalid probe code\n", {}, {}},
        {"no count and a zero count are skipped", "M1\nXYZ,0\nM2,0\n", "", {}, {}},
        {"sightseeing rows", "+101,0\n+102,1\n+214,1\n", "", {},
         {{101, {1, 0}}, {102, {1, 0}}, {214, {1, 1}}}},
        {"removals, a later count still applies", "-105\n+106,0\n-214\n+214,1\n", "", {},
         {{105, {0, 0}}, {106, {1, 0}}, {214, {0, 1}}}},
        {"counts outside the counter bounds", "+214,7\n+101,-1\n", "", {},
         {{214, {1, 7}}, {101, {1, -1}}}},
        {"a site update without a number is skipped", "+abc\n-\nM1,1\n",
         "error parsing site update: +abc\nerror parsing site update: -\n",
         {{mining1, 1}}, {}},
        {"an unknown site ends the load", "M2,2\n+999,1\nM1,3\n",
         "error loading inventory\n", {{mining2, 2}}, {}},
        {"a count that is no number ends the load", "M2,2\nM1,x\n-105\n",
         "error loading inventory\n", {{mining2, 2}}, {{105, {1, 0}}}},
        {"a count beyond 32 bits ends the load", "M1,99999999999\nM2,1\n",
         "error loading inventory\n", {}, {}},
        {"a sightseeing count that is no number ends the load", "+214,x\nM1,1\n",
         "error loading inventory\n", {}, {{214, {1, 2}}}},
        {"a + row with one field ends the load at a site with spots", "+214\nM1,1\n",
         "error loading inventory\n", {}, {{214, {1, 2}}}},
        {"a + row with one field is ignored at a site without spots", "+102\nM1,1\n",
         "", {{mining1, 1}}, {{102, {1, 0}}}},
    };
    for (const LoadCase& c : cases) {
        resetWidgets();
        // This has to follow resetWidgets, which puts the start-up values back into the counters.
        clearCounters();
        EXPECT_EQ(load(c.file), c.errors) << c.what;
        checkLoad(c);
    }
}

// A GUI player sees no standard error: what goes wrong in a Load is shown
// in the output area as well, with the file and the row.
TEST_F(InventoryFileTest, LoadProblemsAreShownWithTheFileAndTheRow) {
    // The messages name the file by its absolute path with symbolic links resolved, so the
    // expected text is built from the canonical directory.
    const std::string file = std::filesystem::canonical(directory).string() + "/inventory.txt";
    // This line ends the report whenever a row of an existing file was not used, and comes once
    // however many rows were skipped. A missing file does not bring it up.
    const std::string partial = "\nNot every row of " + file +
                                " was loaded: the next Save keeps that file as inventory.txt.bak.";
    // Blank lines are not counted as rows: in the case with "M2,x" that text is on the third line
    // of the file but is reported as row 2.
    const struct {
        const char* what;
        const char* file;   // null: no file
        std::string shown;
    } cases[] = {
        {"no file", nullptr, "error loading inventory: there is no file " + file},
        {"all rows used", "M1,3\n# note\n-105\n", ""},
        {"a count that is no number", "M1,3\n\nM2,x\nM3,6\n-105\n",
         "error loading inventory: row 2 of " + file +
             " (M2,x): the count is not a whole number; the rows after it were not loaded" +
             partial},
        {"a count out of range", "M1,99999999999\n",
         "error loading inventory: row 1 of " + file +
             " (M1,99999999999): the count is out of range; the rows after it were not loaded" +
             partial},
        {"an unknown site", "+999,1\nM1,1\n",
         "error loading inventory: row 1 of " + file +
             " (+999,1): there is no site 999; the rows after it were not loaded" + partial},
        {"a sightseeing row without a count", "+214\n",
         "error loading inventory: row 1 of " + file +
             " (+214): the row has no count; the rows after it were not loaded" + partial},
        {"skipped rows", "M1,1\nX9,3\n+abc\n",
         "invalid probe code: row 2 of " + file + " (X9,3) was skipped\n"
         "error parsing site update: row 3 of " + file + " (+abc) was skipped" + partial},
    };
    for (const auto& c : cases) {
        resetWidgets();
        // The file of the previous case must go, or a case with a null file would load it.
        std::filesystem::remove("inventory.txt");
        if (c.file != nullptr) writeFile("inventory.txt", c.file);
        // The capture only keeps the messages out of the test's own output;
        // LoadAppliesEachKindOfRow checks their text.
        CaptureStderr();
        loadInventory();
        GetCapturedStderr();
        EXPECT_EQ(outputText(), c.shown) << c.what;
    }
}

// A Save after a Load that did not take every row keeps the file it
// replaces, once, and says so; after a complete Load nothing is kept.
TEST_F(InventoryFileTest, SaveAfterAPartialLoadKeepsTheOldFile) {
    const std::string file = std::filesystem::canonical(directory).string() + "/inventory.txt";
    const std::string old = "M1,3\nM2,x\nM3,6\n-105\n";
    // The load stops at "M2,x", so only the M1 counter is set; M3 and the removal of site 105 are
    // never applied.
    load(old);
    EXPECT_EQ(inventoryCounters[mining1]->value(), 3);
    // The messages of the Load are cleared the way resetWidgets does it, so that the check below
    // sees only what Save reports.
    outputBuffer->text("");
    firstOutput = true;
    EXPECT_EQ(save(), std::make_pair(std::string("M1,3\n"), std::string()));
    EXPECT_EQ(readFile("inventory.txt.bak"), old);
    EXPECT_EQ(outputText(), "Saved " + file + "; the file it replaced is kept as " + file +
                                ".bak, with the rows the last Load did not read.");
    // The next Save keeps nothing more: the saved file is what the widgets hold.
    inventoryCounters[mining2]->value(1);
    // Had this Save kept the file it replaced, the .bak file would now hold "M1,3" and no longer
    // the text in old.
    EXPECT_EQ(save().first, "M1,3\nM2,1\n");
    EXPECT_EQ(readFile("inventory.txt.bak"), old);
    // Nor does a Save after a complete Load.
    std::filesystem::remove("inventory.txt.bak");
    // The earlier .bak file is deleted first, so one found after this Save could only be new. The
    // complete Load ends the state in which Save keeps a copy.
    load("M1,4\n");
    save();
    EXPECT_FALSE(std::filesystem::exists("inventory.txt.bak"));
}

TEST_F(InventoryFileTest, LoadSetsOnlyTheKindsTheFileNamesAndResetsSitesFirst) {
    inventoryCounters[mining1]->value(4);
    inventoryCounters[mining2]->value(6);
    removeSite(301);
    setSights(214, 0);
    // "M1,0" is skipped as a zero count, so that counter keeps its 4, while "M2,1" replaces the 6.
    // The file names neither 301 nor 214, so both return to their start-up state: 301 on, 214 at
    // its full count of 2.
    EXPECT_EQ(load("M1,0\nM2,1\n-105\n"), "");
    EXPECT_EQ(inventoryCounters[mining1]->value(), 4);
    EXPECT_EQ(inventoryCounters[mining2]->value(), 1);
    EXPECT_EQ(siteRows.at(301).keepButton->value(), 1);
    EXPECT_EQ(siteRows.at(214).sightCounter->value(), 2);
    EXPECT_EQ(siteRows.at(105).keepButton->value(), 0);
}

TEST_F(InventoryFileTest, LoadOfAMissingFileChangesNothing) {
    inventoryCounters[mining1]->value(4);
    // A Load that reset the sites before finding out that the file is missing would switch 301
    // back on.
    removeSite(301);
    CaptureStderr();
    loadInventory();
    EXPECT_EQ(GetCapturedStderr(), "error loading inventory\n");
    EXPECT_EQ(inventoryCounters[mining1]->value(), 4);
    EXPECT_EQ(siteRows.at(301).keepButton->value(), 0);
}

TEST_F(InventoryFileTest, SaveThenLoadRestoresTheWidgets) {
    // Every third counter is 0 and so gets no row in the file. The others get distinct values,
    // such as 7, 14 and 28, so a count that lands on the wrong kind is noticed.
    for (int i = 0; i < inventoryKinds; ++i) inventoryCounters[i]->value(i % 3 == 0 ? 0 : i * 7);
    removeSite(105);
    removeSite(214);
    setSights(214, 1);   // off and lowered: comes back at its full count
    setSights(221, 1);
    setSights(101, 0);
    setSights(313, 5);   // above its full count: comes back at its full count
    std::vector<double> counts;
    for (Fl_Counter* counter : inventoryCounters) counts.push_back(counter->value());
    EXPECT_EQ(save().second, "");
    resetSiteEditor();
    // This change is made after the Save and is not in the file, so the Load has to undo it; the
    // loop below expects 402 to be on.
    removeSite(402);
    EXPECT_EQ(load(readFile("inventory.txt")), "");
    for (int i = 0; i < inventoryKinds; ++i) {
        EXPECT_EQ(inventoryCounters[i]->value(), counts[i]) << i;
    }
    for (const auto& entry : siteRows) {
        int id = entry.first;
        const SiteRow& row = entry.second;
        EXPECT_EQ(row.keepButton->value(), id == 105 || id == 214 ? 0 : 1) << id;
        if (row.sightCounter == nullptr) continue;
        // Only 221 and 101 have a count row in the file. 214 is written as a removal alone and the
        // 5 of 313 is not written at all, so both come back at the full count.
        double expected = id == 221 ? 1 : id == 101 ? 0 : row.fullSightseeing;
        EXPECT_EQ(row.sightCounter->value(), expected) << id;
    }
}

TEST_F(InventoryFileTest, FailedWriteKeepsTheOldFile) {
    writeFile("inventory.txt", "M1,3\n-105\n");
    // Each large count makes a long row: "M1,1000000" with its newline takes 11 bytes, so the
    // sixth row already passes the limit of 64 set below.
    for (Fl_Counter* counter : inventoryCounters) counter->value(1000000);
    // Writes past 64 bytes fail: the new file cannot be completed, while
    // the one-line message still fits into the captured error stream.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be restored
    // without special rights.
    small.rlim_cur = 64;
    // By default SIGXFSZ ends the process. With the signal ignored, the write fails with EFBIG
    // instead, which is the reason expected in the output area.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CaptureStderr();
    saveInventory();
    std::string errors = GetCapturedStderr();
    // The limit applies to every file the process writes, so it is lifted before the checks, whose
    // failure reports may themselves go to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(errors, "error writing inventory.txt\n");
    EXPECT_EQ(readFile("inventory.txt"), "M1,3\n-105\n");
    EXPECT_EQ(outputText(), "error writing inventory.txt: " + std::string(std::strerror(EFBIG)) +
                                "; " + std::filesystem::canonical(directory).string() +
                                "/inventory.txt is unchanged");
    // The incomplete new file must be gone too, not just the old one intact.
    EXPECT_TRUE(otherFiles().empty());
}

TEST_F(InventoryFileTest, SaveThatCannotOpenTheFileWritesNothing) {
    // A directory in the file's place stops the Save even when the tests run as root, whom file
    // modes would not hold back.
    std::filesystem::create_directory("inventory.txt");
    inventoryCounters[mining1]->value(3);
    auto result = save();
    EXPECT_EQ(result.second, "error opening output file\n");
    EXPECT_EQ(outputText(), "error opening output file: " +
                                std::filesystem::canonical(directory).string() +
                                "/inventory.txt is not a file that can be replaced");
    EXPECT_TRUE(std::filesystem::is_directory("inventory.txt"));
    // An empty directory shows that the new file was not put inside it either.
    EXPECT_TRUE(std::filesystem::is_empty("inventory.txt"));
    EXPECT_TRUE(otherFiles().empty());
}

TEST_F(InventoryFileTest, SaveKeepsTheFileMode) {
    // The mask is set so that the expected mode does not depend on the caller's environment: 0666
    // without the bits of 022 is 0644.
    mode_t previousMask = umask(022);
    inventoryCounters[mining1]->value(3);
    save();
    struct stat info;
    ASSERT_EQ(stat("inventory.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "a new file gets the usual mode";
    // 0640 differs from the 0644 a new file gets, so a Save that replaced the file without
    // carrying over its mode would fail the check below.
    chmod("inventory.txt", 0640);
    save();
    ASSERT_EQ(stat("inventory.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
    // The mask belongs to the whole process, so it is put back for the tests that follow.
    umask(previousMask);
}

}  // namespace

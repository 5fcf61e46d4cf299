// The last run's placement: read back from the output area, shown by the
// Map button and kept by Save placement.
#include "guitest.h"

#include "inventoryfile.h"
#include "mainwindow.h"
#include "mapwindow.h"
#include "placement.h"
#include "runner.h"
#include "siteeditor.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <signal.h>

namespace {

const std::string command =
    "Running:\n\t./veinplot --storageweight 1000 --revenueweight 10 --productionweight 1"
    " --iterations 3 --offsprings 5 --population 4 --age 50 --pipe\n";

// A whole report as a run under --pipe prints it.
const std::string report =
    "Inventory has 104 probes, and 101 are Basic Probes.\n"
    "iteration: 1/3  best: 0  worst: 0  killed: 0\n"
    "\nProbe configuration:\nFN 105 : Mining G5\nFN 108 : Mining G10\n\nFN 203 : Storage\n"
    "# Miranium:  17193\n# Revenue:   27614\n# Storage:    9000\n# Ores (3/15):\n"
    "#  Arc Sand Ore\n#  Aurorite\n#  Foucaultium\n# Best score: 9293333";

TEST(ParseLastRunTest, TakesTheLastRunAndOnlyAWholeReport) {
    struct Case { std::string output; bool found; const char* problem; };
    const Case cases[] = {
        {"", false, "there is no run yet: press OPTIMIZE! first."},
        {command + "Error: could not read subprocess PID", false,
         "the last run printed no complete placement."},
        // A report cut off after its first site is no placement of one probe.
        {command + "\nProbe configuration:\nFN 104 : Mining G2", false,
         "the last run printed no complete placement."},
        {command + report.substr(0, report.rfind('\n')), false,
         "the last run printed no complete placement."},
        {command + "\nProbe configuration:\nFN 105 : Mining G11\n# Miranium:  1\n", false,
         "the last run printed no complete placement."},
        {command + report, true, ""},
        {command + report + "\n" + command + "Error: could not read subprocess PID", false,
         "the last run printed no complete placement."},
        {command + "Error: could not convert the PID\n" + command + report, true, ""},
    };
    for (const Case& c : cases) {
        RunPlacement run = parseLastRun(c.output);
        EXPECT_EQ(run.found, c.found) << c.output;
        EXPECT_EQ(run.problem, c.problem) << c.output;
    }
    RunPlacement run = parseLastRun(command + report);
    EXPECT_EQ(run.placement.probes,
              (std::map<int32_t, ProbeKind>{{105, MiningG5}, {108, MiningG10}, {203, Storage}}));
    EXPECT_EQ(run.summary.totals.miranium, 17193);
    EXPECT_EQ(run.summary.totals.revenue, 27614);
    EXPECT_EQ(run.summary.totals.storage, 9000);
    EXPECT_EQ(run.summary.ores, (std::vector<std::string>{"Arc Sand Ore", "Aurorite", "Foucaultium"}));
    EXPECT_EQ(run.summary.oreTotal, 15u);
    EXPECT_EQ(run.summary.score, "9293333");
    EXPECT_EQ(run.summary.weights, "storage 1000, revenue 10, production 1");
}

// Save placement's file dialog, replaced: it hands out chosenPath and
// counts how often it was asked.
std::string chosenPath;
int chooserCalls = 0;
std::string fakeChooser() {
    chooserCalls++;
    return chosenPath;
}

// Ends a run that outlasts its time, so that the test fails rather than
// hangs.
void killOverdueRun(void*) {
    if (runInProgress() && childPid > 0) kill(childPid, SIGKILL);
    appendOutput("test: run killed, it took too long");
}

class PlacementTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        choosePlacementPath = fakeChooser;
        chooserCalls = 0;
        if (mapWindow) mapWindow->hide();
    }
    void TearDown() override {
        if (mapWindow) mapWindow->hide();
        GuiTest::TearDown();
    }
};

// The lines of text from the one starting with "# Miranium:" to the last
// ore line.
std::vector<std::string> estimatedOutput(const std::vector<std::string>& lines) {
    auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("# Miranium:", 0) == 0;
    });
    std::vector<std::string> block;
    for (auto it = first; it != lines.end() && it->rfind("#", 0) == 0; ++it)
        if (it->rfind("# Best score", 0) != 0) block.push_back(*it);
    return block;
}

// What a command writes on standard output.
std::string commandOutput(const std::string& commandLine) {
    std::string out;
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST_F(PlacementTest, WithoutARunBothButtonsSayWhy) {
    clickWidget(mapButton, 0.5);
    EXPECT_EQ(outputLines().back(), "Map: there is no run yet: press OPTIMIZE! first.");
    EXPECT_TRUE(!mapWindow || !mapWindow->shown());
    clickWidget(savePlacementButton, 0.5);
    EXPECT_EQ(outputLines().back(), "Save placement: there is no run yet: press OPTIMIZE! first.");
    EXPECT_EQ(chooserCalls, 0) << "no dialog without a placement";
}

TEST_F(PlacementTest, ButtonsStandBesideTheInventoryAndMoveNothing) {
    for (Fl_Button* button : {mapButton, savePlacementButton}) {
        EXPECT_EQ(button->parent(), mainWindow);
        EXPECT_GE(button->x(), 630) << "right of the Inventory box";
        EXPECT_LE(button->x() + button->w(), 800);
        EXPECT_LE(button->y() + button->h(), 384) << "above OPTIMIZE!";
    }
    EXPECT_EQ(saveButton->x(), 542);
    EXPECT_EQ(optimizeButton->y(), 400);
    EXPECT_EQ(outputDisplay->y(), 446);
}

#ifdef VEINPLOT_EXE

void runRealOptimizer() {
    iterationsCounter->value(4);
    offspringsCounter->value(5);
    populationCounter->value(4);
    Fl::add_timeout(60, killOverdueRun);
    runOptimizer();
    Fl::remove_timeout(killOverdueRun);
}

// The colour of the map window's pixel at the map's point x, y.
MapColor pixelAt(double x, double y) {
    mapWindow->make_current();
    double scale = std::min(mapWindow->w() / shownMap.width, mapWindow->h() / shownMap.height);
    int px = static_cast<int>((mapWindow->w() - shownMap.width * scale) / 2 + x * scale);
    int py = static_cast<int>((mapWindow->h() - shownMap.height * scale) / 2 + y * scale);
    uchar rgb[3] = {0, 0, 0};
    fl_read_image(rgb, px, py, 1, 1);
    return {rgb[0], rgb[1], rgb[2]};
}

TEST_F(PlacementTest, MapShowsTheLastRunWithRemovedSitesGreyed) {
    std::filesystem::copy_file(VEINPLOT_EXE, "veinplot");
    inventoryCounters[4]->value(3);   // Mining G5
    inventoryCounters[18]->value(2);  // Storage
    siteRows.at(105).keepButton->value(0);
    saveInventory();
    runRealOptimizer();
    std::vector<std::string> lines = outputLines();
    ASSERT_EQ(lines.back().rfind("# Best score: ", 0), 0u) << outputText();

    clickWidget(mapButton, 0.5);
    ASSERT_TRUE(mapWindow && mapWindow->shown());
    mapWindow->wait_for_expose();
    Fl::flush();
    std::map<int32_t, std::string> printed, shown;
    for (const std::string& line : lines)
        if (line.rfind("FN ", 0) == 0) printed[std::stoi(line.substr(3))] = line.substr(line.find(" : ") + 3);
    for (const MapNode& node : shownMap.nodes) {
        if (node.available && node.kind != Basic) shown[node.id] = probeName(node.kind);
        if (node.id == 105) EXPECT_FALSE(node.available);
        else EXPECT_TRUE(node.available) << node.id;
    }
    EXPECT_EQ(shown, printed);
    EXPECT_EQ(shown.size(), 5u);
    EXPECT_EQ(shownMap.links.size(), 100u) << "105's three links are not in the network";
    EXPECT_EQ(shownMap.lines.at(1).text, "Score: " + lines.back().substr(14));
    // The window draws what the map says: each node's fill, inside its box
    // left of its labels.
    for (const MapNode& node : shownMap.nodes) {
        MapColor seen = pixelAt(node.x - shownMap.nodeWidth / 2 + 4, node.y);
        EXPECT_TRUE(seen == node.style.fill)
            << node.id << ": " << int(seen.r) << "," << int(seen.g) << "," << int(seen.b);
    }
    // A second Map shows the same window again.
    Fl_Window* first = mapWindow;
    mapWindow->hide();
    clickWidget(mapButton, 0.5);
    EXPECT_EQ(mapWindow, first);
    EXPECT_TRUE(mapWindow->shown());
}

TEST_F(PlacementTest, SavedPlacementReadsBackToTheSameOutput) {
    std::filesystem::copy_file(VEINPLOT_EXE, "veinplot");
    inventoryCounters[2]->value(4);   // Mining G3
    inventoryCounters[12]->value(3);  // Research G3
    inventoryCounters[17]->value(1);  // Booster G2
    saveInventory();
    runRealOptimizer();
    std::vector<std::string> runLines = outputLines();
    ASSERT_EQ(runLines.back().rfind("# Best score: ", 0), 0u) << outputText();

    chosenPath = directory + "/kept.csv";
    clickWidget(savePlacementButton, 0.5);
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(outputLines().back(), "Placement saved to " + chosenPath + " (veinplot --print reads it).");
    std::string svgPath = directory + "/kept.svg";
    std::string printed =
        commandOutput("./veinplot --print " + chosenPath + " --map " + svgPath + " 2>/dev/null");
    // The same score, as the map of the file shows it.
    EXPECT_NE(readFile(svgPath).find(">Score: " + runLines.back().substr(14) + "</text>"),
              std::string::npos) << runLines.back();
    std::vector<std::string> printLines;
    std::string line;
    for (char c : printed) {
        if (c == '\n') {
            printLines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    ASSERT_FALSE(estimatedOutput(runLines).empty());
    EXPECT_EQ(estimatedOutput(printLines), estimatedOutput(runLines)) << printed;
    // Every placed probe of the run is in the file.
    for (const std::string& l : runLines) {
        if (l.rfind("FN ", 0) != 0) continue;
        int id = std::stoi(l.substr(3));
        EXPECT_NE(readFile(chosenPath).find("\n" + std::to_string(id) + ","), std::string::npos) << l;
    }

    // A file that cannot be written says so, and leaves nothing behind.
    chosenPath = "no-such-dir/kept.csv";
    clickWidget(savePlacementButton, 0.5);
    EXPECT_EQ(outputLines().back(),
              "Save placement: could not write no-such-dir/kept.csv: No such file or directory");
    // A cancelled dialog writes nothing and says nothing.
    chosenPath = "";
    std::string before = outputText();
    clickWidget(savePlacementButton, 0.5);
    EXPECT_EQ(outputText(), before);
}

#endif

}  // namespace

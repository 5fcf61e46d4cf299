// End to end: veinplot-gui as a user meets it under Xvfb. xdotool clicks
// its widgets; the output area is read back through the selection that
// Ctrl+A sets (xclip). Every wait has a limit, and the program and its
// children are ended whatever happens.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const mainTitle = "VeinPlot GUI (veinplot 0.4)";

// Runs a shell command with a time limit and returns its standard output.
std::string shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(("timeout 10 " + command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// Polls condition every 0.2 s for at most `seconds`.
bool waitFor(double seconds, const std::function<bool()>& condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return condition();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"xdotool", "xclip"}) {
            ASSERT_EQ(std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()), 0)
                << tool << " is needed (Debian package of the same name)";
        }
        previous = std::filesystem::current_path();
        char pattern[] = "/tmp/veinplot-gui-e2e.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        std::filesystem::current_path(directory);
        std::filesystem::copy_file(VEINPLOT_EXE, "veinplot");
        std::ofstream("inventory.txt") << "M1,3\nR2,1\n-105\n+214,1\n";
    }

    void TearDown() override {
        endProgram();
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    // Starts veinplot-gui in the test directory, placed at the screen's
    // corner through FLTK's standard -geometry switch.
    void startProgram() {
        const char* arguments[] = {VEINPLOT_GUI_EXE, "-geometry", "+0+0", nullptr};
        ASSERT_EQ(posix_spawn(&guiPid, VEINPLOT_GUI_EXE, nullptr, nullptr,
                              const_cast<char* const*>(arguments), environ),
                  0);
        ASSERT_TRUE(waitFor(15, [&] { return !findWindow(mainTitle).empty(); }))
            << "the main window did not appear";
        window = findWindow(mainTitle);
    }

    // Kills the program's children (a run in progress), then the program.
    void endProgram() {
        if (guiPid <= 0) return;
        std::string path = "/proc/" + std::to_string(guiPid) + "/task/" +
                           std::to_string(guiPid) + "/children";
        std::istringstream children(readFile(path));
        long child;
        while (children >> child) kill(static_cast<pid_t>(child), SIGKILL);
        kill(guiPid, SIGKILL);
        waitpid(guiPid, nullptr, 0);
        guiPid = -1;
    }

    std::string findWindow(const std::string& title) {
        std::string ids = shell("xdotool search --onlyvisible --name '^" +
                                escaped(title) + "$'");
        return ids.substr(0, ids.find('\n'));
    }

    static std::string escaped(const std::string& title) {
        std::string text;
        for (char c : title) {
            if (c == '(' || c == ')' || c == '.') text += '\\';
            text += c;
        }
        return text;
    }

    // Sets every count of the search to its bound of 1 and presses
    // OPTIMIZE!: the smallest search.
    void startSmallestSearch();

    // Clicks at a point of the main window `times` times.
    void click(int x, int y, int times = 1) {
        shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
              std::to_string(y) + " click --repeat " + std::to_string(times) +
              " --delay 30 1");
    }

    // The whole text of the output area, through select-all and the
    // primary selection.
    std::string outputText() {
        click(400, 520);
        shell("xdotool key --window " + window + " ctrl+a");
        return shell("xclip -o -selection primary");
    }

    // Waits until the output area holds `count` closing score lines.
    bool waitForReports(int count, std::string& text) {
        return waitFor(40, [&] {
            text = outputText();
            int found = 0;
            for (std::string::size_type at = text.find("# Best score: ");
                 at != std::string::npos; at = text.find("# Best score: ", at + 1)) {
                ++found;
            }
            return found >= count;
        });
    }

    // The process ids of the program's children.
    std::vector<long> children() {
        std::string path = "/proc/" + std::to_string(guiPid) + "/task/" +
                           std::to_string(guiPid) + "/children";
        std::istringstream list(readFile(path));
        std::vector<long> ids;
        long id;
        while (list >> id) ids.push_back(id);
        return ids;
    }

    // True once the program has ended (it is then reaped).
    bool programEnded() {
        if (guiPid <= 0) return true;
        if (waitpid(guiPid, nullptr, WNOHANG) != guiPid) return false;
        guiPid = -1;
        return true;
    }

    std::filesystem::path previous;
    std::string directory;
    pid_t guiPid = -1;
    std::string window;
};

// Points of the main window: the arrows of the counters and the buttons.
const int doubleLeftX = 124, doubleRightX = 244, simpleRightX = 436;
const int iterationsY = 164, offspringsY = 196, populationY = 260;

void EndToEndTest::startSmallestSearch() {
    click(doubleLeftX, iterationsY, 25);
    click(doubleLeftX, offspringsY, 2);
    click(doubleLeftX, populationY, 3);
    click(356, 420);   // OPTIMIZE!
}

TEST_F(EndToEndTest, LoadsRunsStopsAndSaves) {
    startProgram();

    startSmallestSearch();
    std::string text;
    ASSERT_TRUE(waitForReports(1, text)) << text;
    EXPECT_EQ(text.rfind("Running:\n\t./veinplot --storageweight 1000 --revenueweight 10"
                         " --productionweight 1 --iterations 1 --offsprings 1"
                         " --population 1 --age 50 --pipe\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nInventory has 103 probes, and 99 are Basic Probes.\n"),
              std::string::npos) << "start-up did not load the file: " << text;
    EXPECT_NE(text.find("\niteration: 1/1  best: 0  worst: 0  killed: 0\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("\nProbe configuration:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n# Miranium: "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.rfind('\n') + 1).rfind("# Best score: ", 0), 0u) << text;

    // A long search, stopped: the report still comes. A million offspring
    // a generation keep even the fast search busy for minutes.
    click(doubleRightX, iterationsY, 10);
    click(doubleRightX, offspringsY, 10);
    click(doubleRightX, populationY, 10);
    click(356, 420);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    click(748, 420);   // STOP!
    ASSERT_TRUE(waitForReports(2, text)) << text;
    std::string second = text.substr(text.rfind("Running:"));
    EXPECT_NE(second.find(" --iterations 1001 --offsprings 1001 --population 1001 "),
              std::string::npos) << second;
    EXPECT_NE(second.find("\nOptimization stopped before completion.\n"),
              std::string::npos) << second;
    EXPECT_EQ(second.find("iteration: 1001/1001"), std::string::npos) << second;

    // Save writes what start-up loaded, with one more Mining G1.
    click(simpleRightX, 48);
    click(582, 368);   // Save
    RecordProperty("output", text);
    EXPECT_TRUE(waitFor(10, [] {
        return readFile("inventory.txt") == "M1,4\nR2,1\n-105\n+214,1\n";
    })) << readFile("inventory.txt");
}

// Esc during a long run: the program and its child end, the result is
// given up.
TEST_F(EndToEndTest, ClosingDuringARunLeavesNoProcess) {
    startProgram();
    click(doubleRightX, offspringsY, 10);
    click(doubleRightX, populationY, 10);
    click(356, 420);   // OPTIMIZE!
    std::string text;
    ASSERT_TRUE(waitFor(30, [&] {
        text = outputText();
        return text.find("\niteration: 1/2000 ") != std::string::npos;
    })) << text;
    std::vector<long> running = children();
    ASSERT_EQ(running.size(), 1u);
    shell("xdotool key --window " + window + " Escape");
    EXPECT_TRUE(waitFor(15, [&] { return programEnded(); })) << "veinplot-gui still runs";
    EXPECT_TRUE(waitFor(5, [&] {
        return !std::filesystem::exists("/proc/" + std::to_string(running[0]) + "/stat");
    })) << "the optimizer still runs";
}

// Started from a folder without the optimizer, as a launcher does: the
// optimizer beside the program runs, and reads the inventory this folder
// holds, which the program loaded and saves.
TEST_F(EndToEndTest, StartedFromAnotherFolderRunsTheOptimizerBesideIt) {
    std::filesystem::remove("veinplot");
    startProgram();
    startSmallestSearch();
    std::string text;
    ASSERT_TRUE(waitForReports(1, text)) << text;
    std::string here = std::filesystem::canonical(directory).string();
    EXPECT_EQ(text.rfind(std::string("Running:\n\t") + VEINPLOT_EXE +
                             " --storageweight 1000 --revenueweight 10 --productionweight 1"
                             " --iterations 1 --offsprings 1 --population 1 --age 50"
                             " --inventory " + here + "/inventory.txt --pipe\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\nInventory has 103 probes, and 99 are Basic Probes.\n"),
              std::string::npos) << text;
}

TEST_F(EndToEndTest, EditSitesOpensTheEditor) {
    startProgram();
    click(403, 368);   // Edit Sites
    EXPECT_TRUE(waitFor(10, [&] { return !findWindow("Edit Sites").empty(); }));
}

}  // namespace

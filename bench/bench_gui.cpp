// The output area against the console: a long run of veinplot through
// veinplot-gui's runner (OPTIMIZE! as a player presses it) against the
// same command on the console with its output thrown away, and the cost
// of filling a wrapping output area line by line against in batches.
// Needs a display: run it through scripts/bench-gui.sh (Xvfb).
//
//   veinplot_gui_bench [repeats [small]]
//
// With "small" only the runs of small generations and the filling of the
// output area are measured (the default search takes long on a busy host).
#include "inventoryfile.h"
#include "mainwindow.h"
#include "progress.h"
#include "runner.h"
#include "siteeditor.h"

#include <FL/Fl.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The optimizer's run on the console: the GUI's own argument list
// without --pipe, standard output and error to /dev/null.
double consoleRun() {
    std::vector<std::string> arguments = buildArguments();
    arguments.pop_back();
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Clock::time_point start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    int status;
    waitpid(pid, &status, 0);
    double seconds = secondsSince(start);
    posix_spawn_file_actions_destroy(&actions);
    return seconds;
}

// CPU seconds (user and system) of this process or of its children.
double cpuSeconds(int who) {
    rusage usage;
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time the GUI itself spent on its last run: what it takes from
// the optimizer on a busy host, whatever the host's load does to the
// wall-clock times.
double guiCpu = 0;

// The same run through OPTIMIZE!, with the output area emptied first.
double guiRun() {
    outputBuffer->text("");
    firstOutput = true;
    double cpu = cpuSeconds(RUSAGE_SELF);
    Clock::time_point start = Clock::now();
    runOptimizer();
    guiCpu = cpuSeconds(RUSAGE_SELF) - cpu;
    return secondsSince(start);
}

// Runs both alternately and prints each time and the medians.
void compareRuns(const char* what, int iterations, int offsprings, int population, int repeats) {
    iterationsCounter->value(iterations);
    offspringsCounter->value(offsprings);
    populationCounter->value(population);
    // Pairs run back to back, and the median of their ratios: on a busy
    // host the load changes more between pairs than within one.
    std::vector<double> console, gui, ratios;
    for (int i = 0; i < repeats; ++i) {
        console.push_back(consoleRun());
        gui.push_back(guiRun());
        ratios.push_back(gui.back() / console.back());
        std::printf("  %-34s run %d: console %7.2f s   GUI %7.2f s   GUI/console %.3f"
                    "   (the GUI's own CPU: %.2f s)\n",
                    what, i + 1, console.back(), gui.back(), ratios.back(), guiCpu);
        std::fflush(stdout);
    }
    std::printf("%-36s median: console %7.2f s   GUI %7.2f s   GUI/console %.3f\n", what,
                median(console), median(gui), median(ratios));
    std::printf("  (%d lines in the output area, %s)\n", outputBuffer->count_lines(0, outputBuffer->length()) + 1,
                runProgress->label());
    std::fflush(stdout);
}

// Seconds to append lines progress lines to an emptied output area, the
// display scrolled to its end after each change; batch lines per change.
double fillOutputArea(int lines, int batch) {
    outputBuffer->text("");
    firstOutput = true;
    Clock::time_point start = Clock::now();
    std::vector<std::string> pending;
    for (int i = 1; i <= lines; ++i) {
        pending.push_back("iteration: " + std::to_string(i) + "/" + std::to_string(lines) +
                          "  best: 410234567  worst: 123456789  killed: 3");
        if (static_cast<int>(pending.size()) == batch || i == lines) {
            appendOutputLines(pending);
            pending.clear();
            Fl::check();
        }
    }
    return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    buildMainWindow();
    buildSiteEditor();
    mainWindow->show();
    Fl::check();
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("veinplot-gui-bench." + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    std::filesystem::copy_file(VEINPLOT_EXE, directory / "veinplot");
    std::filesystem::copy_file(std::string(VEINPLOT_SOURCE_DIR) + "/examples/lategame-inventory.txt",
                               directory / "inventory.txt");
    std::filesystem::current_path(directory);
    std::printf("nproc %ld; examples/lategame-inventory.txt; %d runs each, console and GUI alternately\n",
                sysconf(_SC_NPROCESSORS_ONLN), repeats);
    bool small = argc > 2 && std::string(argv[2]) == "small";
    if (!small) compareRuns("20000 generations, default search", 20000, 100, 200, repeats);
    compareRuns("20000 small generations (10 x 20)", 20000, 10, 20, repeats);
    std::printf("filling the output area with 20000 progress lines:\n");
    for (int batch : {1, 50}) {
        std::printf("  %2d line(s) per change: %6.2f s\n", batch, fillOutputArea(20000, batch));
        std::fflush(stdout);
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(directory);
    return 0;
}

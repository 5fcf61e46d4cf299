// Runs of the built veinplot: exit status, what each stream carries, the
// pipe protocol, the working directory and the interrupt.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>

#include "links.h"
#include "report.h"
#include "setupfile.h"
#include "childrun.h"
#include "test_support.h"

namespace {
// The two lines that open standard error in these runs. Tests compare against them exactly or skip
// them by their length, so a change to the program's start output has to be made here too.
std::string startLines() {
    return "veinplot 0.4\nsetting working directory to \"" + executableDirectory() + "\"\n";
}

// A text shorter than the prefix compares as unequal, so short or empty output gives false and not
// an exception.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The fixed seed makes repeated runs comparable, and three iterations give the three progress
// lines that the stream test counts.
const std::vector<std::string> smallSearch = {"--seed", "5", "--iterations", "3",
                                              "--population", "3", "--offsprings", "2"};

}  // namespace

// Besides running the program, the fixture can produce the expected report by calling the library
// inside the test process, so the two can be compared byte for byte.
class EndToEndTest : public ProgramStateTest {
protected:
    // The report print mode gives for a setup file, from the library.
    std::string printReport(const std::string& path) {
        ::Setup setup = readSetup(path);
        buildLinks();
        CapturedStreams captured;
        printProbeConfiguration(setup);
        printEstimatedOutput(setup);
        // The site table is global to the test process. Putting the built-in one back lets the
        // next call start from the same state, whatever this setup did to it.
        sites = builtinSites();
        return captured.stdout_();
    }
    // A file in the executable's directory, removed after the test.
    std::string besideExecutable(const std::string& name, const std::string& content) {
        std::string path = executableDirectory() + "/" + name;
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before a program is started on it.
        std::ofstream(path) << content;
        tempFiles.push_back(path);
        return path;
    }
};

TEST_F(EndToEndTest, HelpGoesToStandardErrorAfterTheStartLines) {
    // The last form is a shortened long option, which must work like the full name.
    for (const char* option : {"-h", "--help", "--he"}) {
        Outcome r = run({option});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out, "") << option;
        EXPECT_TRUE(startsWith(r.err, startLines() + "Allowed options:\n")) << r.err;
        EXPECT_NE(r.err.find("--seed arg"), std::string::npos);
    }
}

TEST_F(EndToEndTest, MalformedCommandLinesFailAfterTheStartLines) {
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--foo"}, {"--i", "x.txt"}, {"inventory.txt"}, {"--print"},
             {"--mutation", "0.1", "-m", "0.2"}, {"--iterations", "abc"}, {"--age", "-h"}}) {
        Outcome r = run(args);
        EXPECT_NE(r.status, 0) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_TRUE(startsWith(r.err, startLines())) << r.err;
        // Two start lines plus one line for the message; a help text or a second message would
        // raise the count.
        EXPECT_EQ(splitLines(r.err).size(), 3u) << "one line for the message: " << r.err;
        EXPECT_NE(lastLine(r.err), "");
    }
}

TEST_F(EndToEndTest, PrintModeWritesTheReportOnStandardOutput) {
    for (const char* file : {"mixed-2.csv", "storage-heavy.csv"}) {
        std::string path = dataFile(file);
        std::string expected = printReport(path);
        // The second form adds the pipe option and a seed, neither of which may change what print
        // mode writes.
        for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                 {"--print", path}, {"--pipe", "--print=" + path, "--seed", "3"}}) {
            Outcome r = run(args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, expected) << "no process id, plain form";
            EXPECT_EQ(r.err, startLines());
        }
        // The plain configuration is itself a setup file.
        std::string again = tempFile(expected);
        // The totals are lines beginning with "#", which the reader skips as comments, so feeding
        // the report back in must reproduce it.
        EXPECT_EQ(run({"--print", again}).out, expected);
    }
}

TEST_F(EndToEndTest, WorkedValuesInPrintMode) {
    // A setup without probes is valid and shows the base totals. Against these, one M5 at site 118
    // adds 325 miranium (16550 to 16875), takes 61 from revenue (27675 to 27614) and brings three
    // ores.
    Outcome empty = run({"--print", tempFile("# nothing placed\n")});
    EXPECT_EQ(empty.out, "# Miranium:  16550\n# Revenue:   27675\n# Storage:    6000\n# Ores (0/15):\n");
    Outcome m5 = run({"--print", tempFile("118,M5\n")});
    EXPECT_EQ(m5.out,
              "118,M5\n# Miranium:  16875\n# Revenue:   27614\n# Storage:    6000\n# Ores (3/15):\n"
              "#  Aurorite\n#  Dawnstone\n#  White Cometite\n");
}

TEST_F(EndToEndTest, RelativePathsAreTakenFromTheExecutableDirectory) {
    // The process id in the name keeps test processes running at the same time from overwriting or
    // removing each other's file.
    std::string name = "e2e-relative-" + std::to_string(getpid()) + ".csv";
    besideExecutable(name, "105,M5\n");
    TempFolder folder;
    std::string elsewhere = folder.path;
    Outcome r = run({"--print", name}, elsewhere);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(startsWith(r.out, "105,M5\n# Miranium:")) << r.out;

    // A file in the starting directory only is not found.
    std::string onlyHere = "e2e-cwd-only.csv";
    std::ofstream(elsewhere + "/" + onlyHere) << "105,M5\n";
    Outcome missing = run({"--print", onlyHere}, elsewhere);
    EXPECT_NE(missing.status, 0);
    EXPECT_EQ(missing.out, "");
    // The message repeats the path as it was given, not the full path that was tried.
    EXPECT_EQ(lastLine(missing.err), "could not open file " + onlyHere);

    std::string inventoryName = "e2e-inventory-" + std::to_string(getpid()) + ".txt";
    besideExecutable(inventoryName, "M1,2\n");
    Outcome search = run(with({"-i", inventoryName}, smallSearch), elsewhere);
    EXPECT_EQ(search.status, 0) << search.err;
    // The two M1 probes are part of the 104, which leaves 102 basic ones. The file lies beside the
    // executable, so this also shows that the inventory path is resolved like the setup path.
    EXPECT_NE(search.err.find("Inventory has 104 probes, and 102 are Basic Probes.\n"),
              std::string::npos);
}

TEST_F(EndToEndTest, SetupReaderFailuresPrintNothingOnStandardOutput) {
    std::string missing = tempPath("no-such-setup.csv");
    struct Case { std::string path, message; };
    const Case cases[] = {
        {missing, "could not open file " + missing},
        {tempFile("101,M5\n999,M5\n"), "Setup file uses a non-available site: 999"},
        {tempFile("101,XYZ\n"), "unknown probe code 'XYZ'"},
        {tempFile("abc,M5\n"), "stoi"},
        {tempFile("101,M\n"), "stoi"},
    };
    for (const Case& c : cases) {
        Outcome r = run({"--print", c.path});
        EXPECT_NE(r.status, 0) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        // The whole of standard error is compared. In the case with site 999 the first row is
        // valid, yet nothing of it may be printed before the failure.
        EXPECT_EQ(r.err, startLines() + c.message + "\n");
    }
}

TEST_F(EndToEndTest, SearchStreamsAndReproducibility) {
    // The probe rows add up to 8, and "-105" removes one of the 104 sites. That gives 103 probes,
    // of which 103 - 8 = 95 are basic. "-105" and "+214,1" are the two modified sites.
    std::string inventoryPath = tempFile("M1,3\nR2,1\nS,2\nD,1\nB2,1\n-105\n+214,1\n", ".txt");
    std::vector<std::string> args = with({"-i", inventoryPath}, smallSearch);
    Outcome first = run(args);
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> err = splitLines(first.err);
    // Two start lines, three about the inventory, five for the search heading with its parameters
    // and three of progress; the indexes below depend on this layout.
    ASSERT_EQ(err.size(), 2u + 3u + 5u + 3u) << first.err;
    EXPECT_TRUE(startsWith(first.err, startLines()));
    EXPECT_EQ(err[2], "updated sightseeing spots for site 214  to 1");
    EXPECT_EQ(err[3], "Inventory has 103 probes, and 95 are Basic Probes.");
    EXPECT_EQ(err[4], "Sites modified by the inventory: 2");
    EXPECT_EQ(err[5], "Starting Hill Climbing with parameters:");
    EXPECT_EQ(err[10], "iteration: 1/3  best: 0  worst: 0  killed: 0");
    EXPECT_TRUE(startsWith(err[12], "iteration: 3/3  best: "));
    EXPECT_EQ(first.out.find("iteration"), std::string::npos);
    EXPECT_TRUE(startsWith(lastLine(first.out), "# Best score: ")) << first.out;
    EXPECT_NE(first.out.find("\n# Miranium: "), std::string::npos);

    // The same arguments and seed must give identical bytes on both streams, progress lines
    // included.
    Outcome second = run(args);
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(second.err, first.err);
}

TEST_F(EndToEndTest, PipeProtocol) {
    std::string inventoryPath = tempFile("M1,3\nR2,1\n", ".txt");
    std::vector<std::string> args = with({"-i", inventoryPath}, smallSearch);
    Outcome plain = run(args);
    // Child is used here because the test needs the process id, which must be the first line of
    // output.
    Child child(with(args, {"--pipe"}));
    int status = child.finish();
    EXPECT_EQ(status, 0);
    std::vector<std::string> out = splitLines(child.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], std::to_string(child.pid));
    EXPECT_EQ(child.err, startLines());
    // Everything the plain run logged follows the process id, in order,
    // then the labelled configuration and the same totals and score.
    std::string logged = plain.err.substr(startLines().size());
    // The extra 1 skips the newline after the process id.
    std::string afterPid = child.out.substr(out[0].size() + 1);
    EXPECT_TRUE(startsWith(afterPid, logged + "\nProbe configuration:\nFN ")) << afterPid;
    // Only the part from the totals on is compared with the plain run, because the configuration
    // before it is written in another form in pipe mode.
    std::string totals = plain.out.substr(plain.out.find("# Miranium:"));
    EXPECT_EQ(afterPid.substr(afterPid.size() - totals.size()), totals);
}

TEST_F(EndToEndTest, InventoryFailures) {
    std::string missing = tempPath("no-such-inventory.txt");
    std::string message = "Loading " + missing + " inventory: could not open file " + missing;
    Outcome r = run(with({"-i", missing}, smallSearch));
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, startLines() + message + "\n");

    Child piped(with({"-i", missing, "--pipe"}, smallSearch));
    EXPECT_NE(piped.finish(), 0);
    // In pipe mode the failure message moves to standard output, after the process id, and
    // standard error keeps only the start lines.
    EXPECT_EQ(piped.out, std::to_string(piped.pid) + "\n" + message + "\n");
    EXPECT_EQ(piped.err, startLines());

    // The first row is valid and the second fails in number conversion, so the short text from the
    // conversion must still arrive with the file's name in front.
    std::string bad = tempFile("M1,2\n+214,x\n", ".txt");
    Outcome stoi = run(with({"-i", bad}, smallSearch));
    EXPECT_NE(stoi.status, 0);
    EXPECT_EQ(stoi.out, "");
    EXPECT_EQ(lastLine(stoi.err), "Loading " + bad + " inventory: stoi");
}

TEST_F(EndToEndTest, PopulationZeroAndAnEmptySiteTable) {
    Outcome zero = run(with({"-i", tempFile("M1,1\n", ".txt")}, {"--population", "0"}));
    EXPECT_NE(zero.status, 0);
    EXPECT_EQ(zero.out, "");
    // The failure has to come before the search announces itself.
    EXPECT_EQ(zero.err.find("Starting Hill Climbing"), std::string::npos) << zero.err;

    // One removal row for each built-in site leaves the search with nothing to place. It must
    // still end normally, with miranium and revenue at 0 and storage at 6000.
    std::string removeAll;
    for (const Site& s : builtinSites()) removeAll += "-" + std::to_string(s.id) + "\n";
    Outcome empty = run(with({"-i", tempFile(removeAll, ".txt")}, smallSearch));
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out,
              "# Miranium:      0\n# Revenue:       0\n# Storage:    6000\n# Ores (0/15):\n"
              "# Best score: 6000000\n");
}

TEST_F(EndToEndTest, InterruptEndsTheSearchWithTheReport) {
    std::string inventoryPath = tempFile("M3,10\nR2,5\nS,3\nD,2\nB1,2\n", ".txt");
    for (bool pipe : {false, true}) {
        std::vector<std::string> args = {"-i", inventoryPath, "--seed", "3", "--iterations",
                                         "1000000", "--population", "4", "--offsprings", "4",
                                         "--polish", "3"};
        if (pipe) args.push_back("--pipe");
        Child child(args);
        // Progress goes to standard output in pipe mode and to standard error otherwise; the
        // reference lets the same checks serve both.
        std::string& progress = pipe ? child.out : child.err;
        // By the third iteration the search is surely running, and with a million requested it is
        // still far from its end when the signal is sent.
        ASSERT_TRUE(child.readUntil([&] { return progress.find("iteration: 3/") != std::string::npos; }, 30))
            << progress;
        kill(child.pid, SIGINT);
        EXPECT_EQ(child.finish(), 0) << child.err;
        std::string stopped = "\nOptimization stopped before completion.\n";
        size_t at = progress.find(stopped);
        ASSERT_NE(at, std::string::npos) << progress;
        // What precedes the stop message must end in a complete progress line, so the message may
        // not cut into one or follow other text.
        std::vector<std::string> lines = splitLines(progress.substr(0, at));
        EXPECT_TRUE(startsWith(lines.back(), "iteration: ")) << "stop message right after progress";
        EXPECT_EQ(lines.back().find("/1000000  best: ") != std::string::npos, true);
        EXPECT_EQ(progress.find("polish:"), std::string::npos) << "the polish is skipped";
        std::string& results = child.out;
        EXPECT_TRUE(startsWith(lastLine(results), "# Best score: ")) << results;
        // With a pipe the report follows on the same stream. Without one the log must end with the
        // stop message, since the report goes to standard output.
        if (pipe) {
            EXPECT_TRUE(startsWith(progress.substr(at + stopped.size()), "\nProbe configuration:\n"));
        } else {
            EXPECT_EQ(child.err.substr(at), stopped) << "nothing after the stop message";
            EXPECT_EQ(child.out.find("iteration"), std::string::npos);
        }
    }
}

// A front end may send the interrupt as soon as it has read the process
// id, while the inventory is still being read: the run must still end with
// the full report. The inventory is long enough (300 KB of comments) that
// the interrupt nearly always lands while it is read.
TEST_F(EndToEndTest, InterruptRightAfterTheProcessIdGivesTheReport) {
    std::string text;
    while (text.size() < 300000) text += "# a comment line of the inventory file\n";
    std::string inventoryPath = tempFile(text + "M3,10\nR2,5\n", ".txt");
    // Where the signal lands varies from run to run, so several attempts are made and each must
    // give the full report.
    for (int attempt = 0; attempt < 5; attempt++) {
        Child child({"-i", inventoryPath, "--pipe", "--seed", "3", "--iterations", "1000000",
                     "--population", "4", "--offsprings", "4"});
        // The first newline completes the process id line, the earliest moment at which a reader
        // could know where to send the signal.
        ASSERT_TRUE(child.readUntil([&] { return child.out.find('\n') != std::string::npos; }, 30));
        kill(child.pid, SIGINT);
        EXPECT_EQ(child.finish(), 0) << "attempt " << attempt << ": " << child.out;
        std::string stopped = "\nOptimization stopped before completion.\n\nProbe configuration:\n";
        // The inventory line must be there despite the early signal: reading is completed, and the
        // stop takes effect afterwards.
        EXPECT_TRUE(startsWith(child.out, std::to_string(child.pid) + "\nInventory has 104 probes"))
            << child.out;
        EXPECT_NE(child.out.find(stopped), std::string::npos) << child.out;
        EXPECT_TRUE(startsWith(lastLine(child.out), "# Best score: ")) << child.out;
    }
}

TEST_F(EndToEndTest, SecondInterruptEndsTheProcessAtOnce) {
    // Generations long enough (20 million evaluations) for the second interrupt to
    // arrive while the first one's generation is still running.
    std::string inventoryPath = tempFile("M3,10\nR2,5\nS,3\n", ".txt");
    Child child({"-i", inventoryPath, "--seed", "3", "--population", "20000", "--offsprings", "1000",
                 "-m", "0.5"});
    ASSERT_TRUE(child.readUntil([&] { return child.err.find("iteration: 1/") != std::string::npos; }, 30))
        << child.err;
    kill(child.pid, SIGINT);
    // Two equal signals that are pending together are delivered as one, so the pause gives the
    // first time to be handled before the second is sent.
    usleep(50000);
    kill(child.pid, SIGINT);
    // With SIGINT being 2 this is 130. The second interrupt ends the process without a report or a
    // stop message, unlike the first one alone.
    EXPECT_EQ(child.finish(), 128 + SIGINT);
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.err.find("Optimization stopped"), std::string::npos);
}

TEST_F(EndToEndTest, PolishZeroChangesNothing) {
    std::string inventoryPath = tempFile("M3,10\nR2,5\nS,3\nD,2\nB1,2\n", ".txt");
    std::vector<std::string> args = with({"-i", inventoryPath}, smallSearch);
    // This run does not name the polish option at all, so the comparison also fixes that leaving
    // it out means no polish.
    Outcome without = run(args);
    Outcome zero = run(with(args, {"--polish", "0"}));
    EXPECT_EQ(zero.status, 0);
    EXPECT_EQ(zero.out, without.out);
    EXPECT_EQ(zero.err, without.err);
}

// An interrupt during the polish ends it after the round under way, with
// the report for the best so far: the score of the last polish line.
TEST_F(EndToEndTest, InterruptDuringThePolishGivesTheReport) {
    std::string inventoryPath = tempFile("M10,20\nM9,5\nR6,15\nB2,6\nS,10\nD,4\n", ".txt");
    for (bool pipe : {false, true}) {
        // 4294967295 is the largest 32-bit unsigned value, so the polish is given far more rounds
        // than it could finish before the signal.
        std::vector<std::string> args = with({"-i", inventoryPath, "--polish", "4294967295"}, smallSearch);
        if (pipe) args.push_back("--pipe");
        Child child(args);
        std::string& log = pipe ? child.out : child.err;
        ASSERT_TRUE(child.readUntil([&] { return log.find("polish: 2/4294967295  best: ") != std::string::npos; }, 60))
            << log;
        kill(child.pid, SIGINT);
        EXPECT_EQ(child.finish(), 0) << child.err;
        std::string stopped = "\nOptimization stopped before completion.\n";
        size_t at = log.find(stopped);
        ASSERT_NE(at, std::string::npos) << log;
        // The last line before the stop message belongs to the last round that was reported, and
        // its score is the one the final report must repeat.
        std::string last = lastLine(log.substr(0, at));
        std::string prefix = "polish: ";
        ASSERT_TRUE(startsWith(last, prefix)) << last;
        // The 8 is the length of "  best: " with its spaces, so what remains is the score alone,
        // compared as text.
        std::string score = last.substr(last.find("  best: ") + 8);
        EXPECT_EQ(lastLine(child.out), "# Best score: " + score) << child.out;
        EXPECT_NE(child.out.find("\n# Miranium: "), std::string::npos) << child.out;
        // The configuration is labelled in pipe mode and made of setup rows otherwise, so each
        // form is recognised by a piece of its own.
        EXPECT_NE(child.out.find(pipe ? "Probe configuration:\nFN " : ",M10\n"), std::string::npos)
            << child.out;
    }
}

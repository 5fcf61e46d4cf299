// Hostile inputs: files and command lines that a player (or a damaged
// disk) can hand the optimizer. Each must give a clear message or a
// defined result: no crash, no runaway memory, no endless work.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "inventory.h"
#include "options.h"
#include "childrun.h"
#include "evaluate.h"
#include "optimize/hillclimb.h"
#include "setupfile.h"
#include "sites.h"
#include "test_support.h"

namespace {

// The sites, inventory and settings that the program works on are globals, so each test starts
// from a fresh site table and puts all three back afterwards. Error and log output both land in
// the errors stream, where a test can search them.
class HostileInput : public ::testing::Test {
protected:
    // Must stay above dir, which is initialised from folder.path: members are built in the order
    // they are declared.
    TempFolder folder{"veinplot-hostile-"};
    std::string dir = folder.path;
    std::ostringstream errors;
    std::streambuf* savedErr = nullptr;
    std::streambuf* savedLog = nullptr;

    void SetUp() override {
        sites = builtinSites();
        // rdbuf returns the buffer it replaces, which TearDown needs in order to undo the
        // redirection.
        savedErr = std::cerr.rdbuf(errors.rdbuf());
        savedLog = std::clog.rdbuf(errors.rdbuf());
    }
    // Runs before the fixture is destroyed, so cerr and clog stop pointing at the buffer inside
    // errors while that buffer still exists.
    void TearDown() override {
        std::cerr.rdbuf(savedErr);
        std::clog.rdbuf(savedLog);
        sites = builtinSites();
        inventory.clear();
        settings = Settings();
    }
    // Binary mode keeps NUL bytes and line ends as given. The unnamed stream closes at the end of
    // its statement, so the text is on disk before the path is returned. Writing the same name
    // again replaces the file.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The message readInventory fails with, or "" when it succeeds.
    std::string inventoryFailure(const std::string& text) {
        std::string path = write("inventory.txt", text);
        try {
            readInventory(path);
        } catch (const std::exception& e) {
            std::string prefix = "Loading " + path + " inventory: ";
            std::string message = e.what();
            // rfind with position 0 gives 0 only when the message starts with the prefix. The
            // prefix is then cut off, so the tables need to hold only the reason.
            EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
            return message.substr(prefix.size());
        }
        return "";
    }
};

struct InventoryCase {
    const char* what;
    // A std::string and not a char pointer, because one case holds a NUL byte and others are built
    // at run time.
    std::string text;
    std::string failure;
};

TEST_F(HostileInput, InventoryRowsAreRefusedWithTheirReason) {
    // The limit applies to the running total: 60000 + 50000 = 110000 passes 100000, so the message
    // names the R2 row and the third row is never reached. The explicit length 7 keeps the text
    // after the embedded NUL. Long codes are cut to 40 characters in the message, and a bare
    // "stoi" is the text of the exception that std::stoi throws.
    const InventoryCase cases[] = {
        {"one huge count", "M1,2147483647\n",
         "the row 'M1,2147483647' brings the number of probes above 100000"},
        {"counts that add up to billions", "M1,60000\nR2,50000\nM3,2000000000\n",
         "the row 'R2,50000' brings the number of probes above 100000"},
        {"a count beyond 32 bits", "M1,2147483648\n", "stoi"},
        {"a sightseeing count beyond 32 bits", "+214,2147483648\n", "stoi"},
        {"NUL and invalid UTF-8 in a code", std::string("X\0\xff\xfe,1\n", 7),
         "unknown probe code 'X\\x00\\xff\\xfe'"},
        {"a million-byte code", std::string(1000000, 'Z') + ",1\n",
         "unknown probe code '" + std::string(40, 'Z') + "...'"},
        {"a million-digit count", "M1," + std::string(1000000, '9') + "\n", "stoi"},
        {"a probe row without count", "M1\n", "the probe row 'M1' has no count"},
        {"a sightseeing row without count", "+214\n",
         "the site update '+214' has no sightseeing count"},
    };
    for (const InventoryCase& c : cases) {
        sites = builtinSites();
        EXPECT_EQ(inventoryFailure(c.text), c.failure) << c.what;
    }
}

TEST_F(HostileInput, ExtremeSiteIdsAreReportedAndSkipped) {
    // The leading sign selects removal or update, so both long rows mean site 2147483647. None of
    // the four bad rows ends the reading: R1,1 is still read, and the list is filled up to the 104
    // sites.
    EXPECT_EQ(inventoryFailure("-2147483647\n+2147483647,1\n-\n+,1\nR1,1\n"), "");
    EXPECT_EQ(sites.size(), 104u);
    EXPECT_EQ(inventory.size(), 104u);
    EXPECT_NE(errors.str().find("could not remove the site 2147483647\n"), std::string::npos);
    EXPECT_NE(errors.str().find("could not update sightseeing of site 2147483647\n"),
              std::string::npos);
    EXPECT_NE(errors.str().find("error parsing site update: -\n"), std::string::npos);
    EXPECT_NE(errors.str().find("error parsing site update: +\n"), std::string::npos);
}

TEST_F(HostileInput, SightseeingCountsBeyondAnyTotalGiveTheProcessorsIndefiniteValue) {
    // Site 214 alone, its Research probe earning 4.5 * (450 + 1000 * 2000000):
    // about 9e9, beyond any 32-bit total.
    EXPECT_EQ(inventoryFailure("+214,2000000\n"), "");
    // The list copies site 214 out before the old table is replaced. With one site left, the setup
    // below needs just one entry.
    sites = {sites[siteIndex(214)]};
    // The :: is needed because testing::Test has a member named Setup, which would hide the
    // program's type here.
    OutputTotals totals = outputTotals(::Setup{ResearchG6});
    EXPECT_EQ(totals.revenue, INT32_MIN);
    EXPECT_EQ(totals.miranium, 74);
    EXPECT_EQ(totals.storage, 6000);
    // Fractions are cut toward zero, so -2147483648.5 becomes -2147483648 and still fits, as
    // 2147483647.9 does at the upper end. For the same reason -7.9 gives -7 and not -8.
    EXPECT_EQ(truncateTotal(-2147483648.5L), INT32_MIN);
    EXPECT_EQ(truncateTotal(2147483647.9L), INT32_MAX);
    EXPECT_EQ(truncateTotal(-7.9L), -7);
}

TEST_F(HostileInput, FiftyMegabyteInventoryIsReadInOnePass) {
    std::string text;
    // Reserving the 52428800 bytes first avoids repeated copying while about 3.5 million rows of
    // 15 bytes are appended.
    text.reserve(50u << 20);
    while (text.size() < (50u << 20)) text += "M1,0 # nothing\n";
    text += "R6,2\n";
    EXPECT_EQ(inventoryFailure(text), "");
    ASSERT_EQ(inventory.size(), 104u);
    // Rows with a count of 0 add nothing, so the two probes of the very last row come first in the
    // list, which shows that the reader got to the end.
    EXPECT_EQ(inventory[0], ResearchG6);
    EXPECT_EQ(inventory[1], ResearchG6);
    EXPECT_EQ(inventory[2], Basic);
}

// Files that fail while they are read, not at open: both readers stop
// with the reader's message (the inventory's with its prefix) instead of
// taking what was read as the whole file.
TEST_F(HostileInput, ReadFailuresEndBothReaders) {
    struct Case { const char* path; const char* failure; };
    // The first path opens but fails when read at address 0. The second never ends and never has a
    // line end, so only the limit on line length can stop it.
    const Case cases[] = {
        {"/proc/self/mem", "could not read file /proc/self/mem: Input/output error"},
        {"/dev/zero", "line 1 of /dev/zero is longer than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(failureOf([&] { readInventory(path); }),
                  "Loading " + path + " inventory: " + c.failure);
        EXPECT_EQ(failureOf([&] { readSetup(path); }), c.failure);
    }
}

TEST_F(HostileInput, SetupFilesWithExtremeContent) {
    EXPECT_THROW(
        {
            try {
                readSetup(write("setup.csv", "2147483647,M5\n"));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Setup file uses a non-available site: 2147483647");
                throw;
            }
        },
        std::runtime_error);
    ::Setup setup = readSetup(write("long.csv", "101,M5" + std::string(1000000, 'x') + "\n"));
    // Site 101 has slot 0. The million characters after M5 do not change the code that is read.
    EXPECT_EQ(setup[0], MiningG5);
    try {
        readSetup(dir);
        ADD_FAILURE() << "a directory was read as a setup file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "could not open file " + dir);
    }
}

TEST_F(HostileInput, InventoryRemovingEverySiteGivesTheEmptyReport) {
    std::string text;
    for (const Site& site : builtinSites()) text += "-" + std::to_string(site.id) + "\n";
    std::string path = write("inventory.txt", text);
    // The :: is required: the variable run is already in scope in its own initialiser and hides
    // the function.
    Outcome run = ::run({"-i", path, "--iterations", "3", "--population", "2", "--seed", "7"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Storage is the only total that is not zero, so the score comes from it alone: 6000 units at
    // 1000 points each give 6000000.
    EXPECT_EQ(run.out,
              "# Miranium:      0\n# Revenue:       0\n# Storage:    6000\n# Ores (0/15):\n"
              "# Best score: 6000000\n");
    EXPECT_NE(run.err.find("Inventory has 0 probes.\nSites modified by the inventory: 104\n"),
              std::string::npos);
}

TEST_F(HostileInput, HugeIterationCountsEndCleanly) {
    std::string path = write("inventory.txt", "M1,3\n");
    Outcome refused = run({"-i", path, "--iterations", "4294967295", "--population", "0"});
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("population"), std::string::npos) << refused.err;

    // With no offspring a generation is cheap but there are four billion of
    // them: the user's interrupt still ends the run with a report.
    Child stopped({"-i", path, "--iterations", "4294967295", "--offsprings", "0",
                   "--population", "1", "--seed", "3"});
    ASSERT_TRUE(stopped.readUntil(
        [&] { return stopped.err.find("iteration: 3/4294967295") != std::string::npos; }, 30));
    // Sent only after the third iteration was reported, so the signal arrives while the search is
    // running and not during startup.
    kill(stopped.pid, SIGINT);
    EXPECT_EQ(stopped.finish(), 0);
    EXPECT_NE(stopped.err.find("\nOptimization stopped before completion.\n"), std::string::npos);
    EXPECT_NE(stopped.out.find("# Best score: "), std::string::npos);
}

TEST_F(HostileInput, PopulationsBeyondTheMemoryStopBeforeTheSearch) {
    // The estimate holds two setups a member (the population and the next
    // generation) and grows with both counts.
    EXPECT_EQ(populationBytes(2, 104), 2 * populationBytes(1, 104));
    // A thousand more sites must add at least two setups of 1000 probes for one member.
    EXPECT_GE(populationBytes(1, 1104) - populationBytes(1, 104), 2 * 1000 * sizeof(ProbeKind));

    inventory.assign(104, Basic);
    settings.population = 100000000;
    uint64_t needed = populationBytes(100000000, 104);
    // Needing exactly what is available is still accepted; only more than that is refused.
    EXPECT_EQ(failureOf([&] { checkPopulation(needed); }), "(no failure)");
    // The need is rounded up to whole millions of bytes, so 1000001 bytes would be shown as 2 MB.
    EXPECT_EQ(failureOf([&] { checkPopulation(1000000000); }),
              "--population 100000000 needs about " + std::to_string((needed + 999999) / 1000000) +
                  " MB of memory, more than the 1000 MB available");

    // -1 is read as 4294967295: terabytes, more than any machine here has.
    std::string path = write("inventory.txt", "M1,3\n");
    for (const char* population : {"4294967295", "-1"}) {
        Outcome refused = run({"-i", path, "--population", population, "--seed", "1"});
        EXPECT_EQ(refused.status, 1) << population;
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("Inventory has 104 probes"), std::string::npos);
        // The refusal has to fall between loading the inventory, whose message is present, and the
        // start of the search, whose message must be absent.
        EXPECT_EQ(refused.err.find("Starting Hill Climbing"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("\n--population 4294967295 needs about "), std::string::npos)
            << refused.err;
    }
}

TEST_F(HostileInput, SetupFileThatIsADirectoryFailsBeforePrinting) {
    Outcome run = ::run({"--print", dir});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("could not open file " + dir + "\n"), std::string::npos);
}

}  // namespace

// The inventory reader and the site updates it applies.
#include <algorithm>
#include <stdexcept>

#include "inventory.h"
#include "test_support.h"

// Each read leaves its file path, log and error text in the members, where the test checks them
// afterwards.
class InventoryTest : public ProgramStateTest {
protected:
    // Reads the content as an inventory file; log and error output are kept.
    void read(const std::string& content) {
        path = tempFile(content, ".txt");
        // The capture lives only as long as this call, so its texts are copied out on both ways:
        // after success, and before a failure is thrown on to the caller.
        CapturedStreams captured;
        try {
            readInventory(path);
        } catch (...) {
            log = captured.log_();
            err = captured.err_();
            throw;
        }
        log = captured.log_();
        err = captured.err_();
    }
    // Gives the message, or "(no failure)" when the content is read without one. As it goes
    // through read, path, log and err are set as well.
    std::string failure(const std::string& content) {
        return failureOf([&] { read(content); });
    }
    // Builds the expected list: the runs in row order, then Basic up to total. Three M1 and one R2
    // with total 103 give 4 probes and 99 Basic. The max keeps resize from cutting a longer list,
    // so 100 + 10 probes stay 110 when total is 104.
    static Inventory listed(std::initializer_list<std::pair<ProbeKind, int>> runs, size_t total) {
        Inventory result;
        for (auto [kind, count] : runs) result.insert(result.end(), count, kind);
        result.resize(std::max(total, result.size()), Basic);
        return result;
    }
    std::string path, log, err;
};

TEST_F(InventoryTest, WrittenFormExample) {
    read("M1,3\nR2,1\n-105\n+214,1\n");
    EXPECT_EQ(sites.size(), 103u);
    // siteIndex gives -1 for a site that is no longer in the table, so its result is an index only
    // for sites that are present.
    EXPECT_EQ(siteIndex(105), -1);
    EXPECT_EQ(sites[siteIndex(214)].sightseeing, 1);
    EXPECT_EQ(inventory, listed({{MiningG1, 3}, {ResearchG2, 1}}, 103));
    EXPECT_EQ(log,
              "updated sightseeing spots for site 214  to 1\n"
              "Inventory has 103 probes, and 99 are Basic Probes.\n"
              "Sites modified by the inventory: 2\n");
    EXPECT_EQ(err, "");
}

TEST_F(InventoryTest, ProbeRows) {
    struct Case {
        const char* content;
        std::initializer_list<std::pair<ProbeKind, int>> runs;
        const char* summary;
    };
    // Equal codes in separate rows stay separate runs. A count of zero or less adds nothing, and
    // its code is not checked, so XYZ,0 passes. Blanks before the number, characters after it and
    // further fields are ignored. The Basic part of the summary counts listed and filled-in probes
    // alike, and is left out when there are none.
    const Case cases[] = {
        {"", {}, "Inventory has 104 probes, and 104 are Basic Probes.\n"},
        {"# only comments\n\n", {}, "Inventory has 104 probes, and 104 are Basic Probes.\n"},
        {"M1,2\nR1,1\nM1,1\n", {{MiningG1, 2}, {ResearchG1, 1}, {MiningG1, 1}},
         "Inventory has 104 probes, and 100 are Basic Probes.\n"},
        {"M1,0\nXYZ,0\nXYZ,-3\nS,-1\n", {}, "Inventory has 104 probes, and 104 are Basic Probes.\n"},
        {"B,2\nD,1\n", {{Basic, 2}, {Duplicator, 1}}, "Inventory has 104 probes, and 103 are Basic Probes.\n"},
        {"M10,100\nB2,10\n", {{MiningG10, 100}, {BoosterG2, 10}}, "Inventory has 110 probes.\n"},
        {"S,104\n", {{Storage, 104}}, "Inventory has 104 probes.\n"},
        {"S,103\nB,1\n", {{Storage, 103}, {Basic, 1}}, "Inventory has 104 probes, and 1 are Basic Probes.\n"},
        {"B1, 3x,ignored\n", {{BoosterG1, 3}}, "Inventory has 104 probes, and 101 are Basic Probes.\n"},
        {"R6,2 # comment\r\nM11,1\r\n", {{ResearchG6, 2}, {ResearchG1, 1}},
         "Inventory has 104 probes, and 101 are Basic Probes.\n"},
    };
    for (const Case& c : cases) {
        // The site table needs no reset between these cases, because none of them has a site
        // update.
        read(c.content);
        EXPECT_EQ(inventory, listed(c.runs, 104)) << c.content;
        EXPECT_EQ(log, c.summary) << c.content;
        EXPECT_EQ(sites.size(), 104u);
    }
}

TEST_F(InventoryTest, SiteUpdatesAppliedInFileOrder) {
    struct Case { const char* content; const char* log; const char* err; size_t sites; };
    // Updates work on the table as the earlier rows left it, so +105 after -105 finds no site. The
    // last summary line counts updates that succeeded, not different sites: two updates of 214
    // count as 2, and a removal repeated in vain counts once. Without any success the line is
    // missing.
    const Case cases[] = {
        {"+999,1\n", "Inventory has 104 probes, and 104 are Basic Probes.\n",
         "could not update sightseeing of site 999\n", 104},
        {"+abc\n", "Inventory has 104 probes, and 104 are Basic Probes.\n",
         "error parsing site update: +abc\n", 104},
        {"-\n", "Inventory has 104 probes, and 104 are Basic Probes.\n",
         "error parsing site update: -\n", 104},
        {"-105\n+105,1\n",
         "Inventory has 103 probes, and 103 are Basic Probes.\nSites modified by the inventory: 1\n",
         "could not update sightseeing of site 105\n", 103},
        {"-105\n-105\n",
         "Inventory has 103 probes, and 103 are Basic Probes.\nSites modified by the inventory: 1\n",
         "could not remove the site 105\n", 103},
        {"-105,junk\n- 106x\n",
         "Inventory has 102 probes, and 102 are Basic Probes.\nSites modified by the inventory: 2\n",
         "", 102},
        {"+214,1\n+214,0\n",
         "updated sightseeing spots for site 214  to 1\nupdated sightseeing spots for site 214  to 0\n"
         "Inventory has 104 probes, and 104 are Basic Probes.\nSites modified by the inventory: 2\n",
         "", 104},
        {"-999\n", "Inventory has 104 probes, and 104 are Basic Probes.\n",
         "could not remove the site 999\n", 104},
    };
    for (const Case& c : cases) {
        // Each case must start from the full table, since removals from the case before would
        // otherwise remain.
        sites = builtinSites();
        read(c.content);
        EXPECT_EQ(log, c.log) << c.content;
        EXPECT_EQ(err, c.err) << c.content;
        EXPECT_EQ(sites.size(), c.sites) << c.content;
        // The list is filled to the number of sites left after the updates, not to the 104 built
        // in.
        EXPECT_EQ(inventory.size(), c.sites) << c.content;
    }
}

TEST_F(InventoryTest, SightseeingValuesAreStoredWithoutBounds) {
    // A blank between the sign and the id is accepted.
    read("+ 214,-3\n+101,7\n");
    EXPECT_EQ(sites[siteIndex(214)].sightseeing, -3);
    EXPECT_EQ(sites[siteIndex(101)].sightseeing, 7);
    EXPECT_EQ(log,
              "updated sightseeing spots for site 214  to -3\n"
              "updated sightseeing spots for site 101  to 7\n"
              "Inventory has 104 probes, and 104 are Basic Probes.\n"
              "Sites modified by the inventory: 2\n");
}

TEST_F(InventoryTest, RemovingEverySiteLeavesAnEmptyInventory) {
    std::string content;
    for (const Site& s : builtinSites()) content += "-" + std::to_string(s.id) + "\n";
    read(content);
    EXPECT_TRUE(sites.empty());
    EXPECT_TRUE(inventory.empty());
    // With no sites there is nothing to fill, so the part about Basic Probes is left out.
    EXPECT_EQ(log, "Inventory has 0 probes.\nSites modified by the inventory: 104\n");
}

TEST_F(InventoryTest, FailuresCarryThePathPrefix) {
    struct Case { const char* content; const char* reason; };
    // Bad digits, an empty number and a number out of range all end in the same "stoi" text. The
    // row M,1 does too, because its code has no digits after the letter.
    const Case cases[] = {
        {"XYZ,1\n", "unknown probe code 'XYZ'"},
        {"M1,3\nM25,1\n", "unknown probe code 'M25'"},
        {",3\n", "unknown probe code ''"},
        {"M1,x\n", "stoi"},
        {"M1,\n", "stoi"},
        {"M1,99999999999\n", "stoi"},
        {"+214,x\n", "stoi"},
        {"M,1\n", "stoi"},
    };
    for (const Case& c : cases) {
        sites = builtinSites();
        std::string message = failure(c.content);
        // path belongs to this case only once failure() has run, since read() creates the file and
        // sets it.
        EXPECT_EQ(message, "Loading " + path + " inventory: " + c.reason) << c.content;
    }
}

TEST_F(InventoryTest, MissingFile) {
    std::string missing = tempPath("no-such-inventory.txt");
    try {
        readInventory(missing);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        // The path appears twice: once in the prefix and once in the message about opening the
        // file.
        EXPECT_EQ(std::string(e.what()),
                  "Loading " + missing + " inventory: could not open file " + missing);
    }
}

TEST_F(InventoryTest, UpdatesBeforeAFailureStay) {
    // Rows take effect as they are read and nothing is rolled back when a later one fails. Code
    // that catches the failure and goes on has to reset sites itself, as the loops in these tests
    // do.
    EXPECT_NE(failure("-105\n+214,1\nXYZ,1\n"), "(no failure)");
    EXPECT_EQ(siteIndex(105), -1);
    EXPECT_EQ(sites[siteIndex(214)].sightseeing, 1);
}

// Rows without their second field must not be read past their end; they
// are refused with a message that names the row, or skipped with one.
TEST_F(InventoryTest, SingleFieldRowsAreReportedNotOverrun) {
    for (const char* content : {"M1\n", "+214\n"}) {
        sites = builtinSites();
        std::string message = failure(content);
        // Cuts off the line end, which the message does not hold at that place.
        std::string row = std::string(content).substr(0, std::string(content).size() - 1);
        // Accepts either form of report: the exception's message if the row was refused, or the
        // error output if it was skipped.
        std::string reported = message == "(no failure)" ? err : message;
        EXPECT_NE(reported.find(row), std::string::npos) << "'" << row << "': " << reported;
        // 2 is the built-in value of site 214, so the incomplete row changed nothing.
        EXPECT_EQ(sites[siteIndex(214)].sightseeing, 2);
    }
}

TEST_F(InventoryTest, ReadingAgainStartsFromAnEmptyList) {
    read("M1,5\n");
    read("R1,1\n");
    // None of the five M1 from the first file may remain: the second read replaces the list and
    // does not add to it.
    EXPECT_EQ(inventory, listed({{ResearchG1, 1}}, 104));
}

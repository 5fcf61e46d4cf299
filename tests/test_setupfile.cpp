// The setup file reader.
#include <stdexcept>

#include "setupfile.h"
#include "test_support.h"

// Feeds short texts through temporary files to readSetup and checks either the whole setup or the
// exact failure message. Expected setups start with Basic at each position of sites and differ
// only at the named ids, so a probe placed on a wrong site fails the comparison too.
class SetupFileTest : public ProgramStateTest {
protected:
    ::Setup read(const std::string& content) { return readSetup(tempFile(content)); }
    // The message of the failure that reading this content raises.
    std::string failure(const std::string& content) {
        // A read that succeeds yields "(no failure)", so a wrongly accepted file shows up as a
        // message mismatch.
        return failureOf([&] { read(content); });
    }
    ::Setup basicWith(std::initializer_list<std::pair<int, ProbeKind>> placed) {
        ::Setup setup(sites.size(), Basic);
        for (auto [id, kind] : placed) setup[siteIndex(id)] = kind;
        return setup;
    }
};

TEST_F(SetupFileTest, RowsPlaceProbesAndUnnamedSitesHoldBasic) {
    struct Case { const char* content; std::initializer_list<std::pair<int, ProbeKind>> placed; };
    // A later row for the same site wins, and fields after the second are ignored. The id may have
    // leading blanks or trailing characters (516x is 516), CRLF endings are accepted, and the last
    // row needs no newline.
    const Case cases[] = {
        {"101,M5\n", {{101, MiningG5}}},
        {"101,M5\n101,S\n", {{101, Storage}}},
        {"101,M5,extra,fields\n", {{101, MiningG5}}},
        {" 101,R2\n516x,D\n", {{101, ResearchG2}, {516, Duplicator}}},
        {"# nothing but\n\n   # comments\n", {}},
        {"", {}},
        {"105,M5\r\n110,R2\r\n\r\n203,S", {{105, MiningG5}, {110, ResearchG2}, {203, Storage}}},
        {"101,B1\n102,B2\n103,B\n104,M10 # note\n", {{101, BoosterG1}, {102, BoosterG2}, {104, MiningG10}}},
    };
    for (const Case& c : cases) {
        ::Setup setup = read(c.content);
        EXPECT_EQ(setup.size(), 104u);
        EXPECT_EQ(setup, basicWith(c.placed)) << c.content;
    }
}

TEST_F(SetupFileTest, SetupFollowsTheCurrentTable) {
    sites.erase(sites.begin());  // 101 gone: 102 is at position 0
    ::Setup setup = read("102,M1\n");
    ASSERT_EQ(setup.size(), 103u);
    EXPECT_EQ(setup[0], MiningG1);
    // A removed site is refused just like an id that never existed.
    EXPECT_EQ(failure("101,M1\n"), "Setup file uses a non-available site: 101");
}

TEST_F(SetupFileTest, Failures) {
    struct Case { const char* content; const char* message; };
    // One bad row fails the file even after a good one. "stoi" is the text of the library's own
    // exception, for no digits as well as for a value too large for int. M25 has a readable number
    // but names no probe, and a blank before the code is not skipped.
    const Case cases[] = {
        {"999,M5\n", "Setup file uses a non-available site: 999"},
        {"101,M5\n-3,M5\n", "Setup file uses a non-available site: -3"},
        {"x101,M5\n", "stoi"},
        {",M5\n", "stoi"},
        {"99999999999,M5\n", "stoi"},
        {"101, M5\n", "unknown probe code ' M5'"},
        {"101,M25\n", "unknown probe code 'M25'"},
        {"101,Mx\n", "stoi"},
        {"101,\n", "unknown probe code ''"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.content), c.message) << c.content;
}

TEST_F(SetupFileTest, RowWithOnlyASiteIdIsRejectedNamingTheSite) {
    // A row without a comma has its own message, unlike "101,", whose code is present but empty.
    EXPECT_EQ(failure("101,M5\n117\n"), "Setup file has no probe code for site 117");
    // The site is checked first: an unknown one is reported as such.
    EXPECT_EQ(failure("999\n"), "Setup file uses a non-available site: 999");
}

TEST_F(SetupFileTest, MissingFile) {
    std::string path = tempPath("no-such-setup.csv");
    try {
        readSetup(path);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "could not open file " + path);
    }
}

// The probe configuration (plain and labelled) and the estimated output.
#include "links.h"
#include "report.h"
#include "setupfile.h"
#include "test_support.h"

// Checks the exact text that printProbeConfiguration and printEstimatedOutput write to standard
// output. The helpers turn id and kind pairs into a setup, print it under CapturedStreams and
// return the text caught. A setup is indexed by position in sites, so it has to be built for the
// table as it stands at that moment.
class ReportTest : public ProgramStateTest {
protected:
    ::Setup placed(std::initializer_list<std::pair<int, ProbeKind>> probes) {
        ::Setup setup(sites.size(), Basic);
        // The ids must be in the table: siteIndex gives -1 for an absent one, which would index
        // outside setup.
        for (auto [id, kind] : probes) setup[siteIndex(id)] = kind;
        return setup;
    }
    std::string configuration(const ::Setup& setup, bool pipe) {
        // Stays set after the call, until the next call or TearDown's reset of the settings.
        settings.pipe = pipe;
        CapturedStreams captured;
        printProbeConfiguration(setup);
        EXPECT_EQ(captured.log_() + captured.err_(), "");
        return captured.stdout_();
    }
    std::string estimatedOutput(const ::Setup& setup) {
        CapturedStreams captured;
        printEstimatedOutput(setup);
        return captured.stdout_();
    }
};

TEST_F(ReportTest, ConfigurationInBothForms) {
    struct Case {
        std::initializer_list<std::pair<int, ProbeKind>> probes;
        const char* plain;
        const char* labelled;
    };
    // Basic sites are not printed. A blank line marks a change of continent (id / 100), a single
    // one however many are skipped, as from 105 to 401. Counting starts at continent 1, so 201
    // alone still gets a blank line before it.
    const Case cases[] = {
        {{}, "", "\nProbe configuration:\n"},
        {{{105, MiningG5}, {110, ResearchG2}, {203, Storage}},
         "105,M5\n110,R2\n\n203,S\n",
         "\nProbe configuration:\nFN 105 : Mining G5\nFN 110 : Research G2\n\nFN 203 : Storage\n"},
        {{{201, BoosterG2}},
         "\n201,B2\n",
         "\nProbe configuration:\n\nFN 201 : Booster G2\n"},
        {{{105, MiningG10}, {401, Duplicator}, {516, BoosterG1}},
         "105,M10\n\n401,D\n\n516,B1\n",
         "\nProbe configuration:\nFN 105 : Mining G10\n\nFN 401 : Duplicator\n\nFN 516 : Booster G1\n"},
        {{{101, ResearchG6}, {121, MiningG1}, {301, ResearchG1}, {322, Storage}},
         "101,R6\n121,M1\n\n301,R1\n322,S\n",
         "\nProbe configuration:\nFN 101 : Research G6\nFN 121 : Mining G1\n\nFN 301 : Research G1\n"
         "FN 322 : Storage\n"},
    };
    for (const Case& c : cases) {
        ::Setup setup = placed(c.probes);
        EXPECT_EQ(configuration(setup, false), c.plain);
        EXPECT_EQ(configuration(setup, true), c.labelled);
    }
}

TEST_F(ReportTest, PlainFormReadsBackAsTheSameSetup) {
    ::Setup setup = readSetup(dataFile("mixed-1.csv"));
    std::string path = tempFile(configuration(setup, false));
    // The text leaves out Basic sites, so equality also needs readSetup to fill those in again.
    EXPECT_EQ(readSetup(path), setup);
}

TEST_F(ReportTest, EstimatedOutputOfTheFullTable) {
    buildLinks();
    EXPECT_EQ(estimatedOutput(placed({})),
              "# Miranium:  16550\n# Revenue:   27675\n# Storage:    6000\n# Ores (0/15):\n");
    // Against the all-Basic setup, MiningG5 at 118 adds 325 miranium, costs 61 revenue and brings
    // in three ores.
    EXPECT_EQ(estimatedOutput(placed({{118, MiningG5}})),
              "# Miranium:  16875\n# Revenue:   27614\n# Storage:    6000\n# Ores (3/15):\n"
              "#  Aurorite\n#  Dawnstone\n#  White Cometite\n");
}

TEST_F(ReportTest, OresOfMiningSitesOnlyEachOnce) {
    // 108: Aurorite, Arc Sand Ore, Foucaultium; 110: Aurorite, Arc Sand
    // Ore, White Cometite, Dawnstone; 109 (Duplicator) and 207 (Research)
    // hold ores too but mine none.
    std::string text = estimatedOutput(
        placed({{108, MiningG1}, {110, MiningG10}, {109, Duplicator}, {207, ResearchG1}}));
    std::vector<std::string> lines = splitLines(text);
    // Three totals, the ore heading and five ores (3 + 4 less the 2 shared) make nine. Stopping
    // here on a mismatch keeps the accesses below in range.
    ASSERT_EQ(lines.size(), 9u) << text;
    EXPECT_EQ(lines[3], "# Ores (5/15):");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
              (std::vector<std::string>{"#  Arc Sand Ore", "#  Aurorite", "#  Dawnstone",
                                        "#  Foucaultium", "#  White Cometite"}));
}

TEST_F(ReportTest, WidthsOfTheTotals) {
    sites.clear();
    EXPECT_EQ(configuration({}, false), "");
    EXPECT_EQ(configuration({}, true), "\nProbe configuration:\n");
    // Numbers are right-aligned to six places, and the 15 counts the known ores, not those of the
    // sites present.
    EXPECT_EQ(estimatedOutput({}),
              "# Miranium:      0\n# Revenue:       0\n# Storage:    6000\n# Ores (0/15):\n");
    // Seven digits are written in full.
    sites.push_back(makeSite(101, 5000000, 3000000, 0, {3}));
    // Basic yields half of each rate and mines nothing, so the site's ore 3 is not counted.
    EXPECT_EQ(estimatedOutput({Basic}),
              "# Miranium: 2500000\n# Revenue:  1500000\n# Storage:    6000\n# Ores (0/15):\n");
    // Storage yields a tenth of each rate and adds 3000 to the base of 6000.
    EXPECT_EQ(estimatedOutput({Storage}),
              "# Miranium: 500000\n# Revenue:  300000\n# Storage:    9000\n# Ores (0/15):\n");
}

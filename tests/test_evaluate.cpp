// The evaluation of a placement: per-site values, chains, boosters,
// duplicators, the extended-precision truncation of the totals, and the
// weighted score.
#include <sstream>

#include "evaluate.h"
#include "inventory.h"
#include "links.h"
#include "setupfile.h"
#include "test_support.h"

namespace {
// Plain aggregate, so the case tables can write a site as {production, revenue, sightseeing}. The
// order matches the last three arguments that network passes to makeSite.
struct Rates { int32_t production, revenue, sightseeing; };

ProbeKind kindOf(const std::string& code) { return parseProbeCode(code); }

// "M1 B2 S" -> {MiningG1, BoosterG2, Storage}
::Setup setupOf(const std::string& codes) {
    ::Setup setup;
    // Extraction skips runs of blanks, so the k-th code lands at index k and is placed on site k.
    // Codes beyond the last site become reserve entries, and blank text gives an empty placement.
    std::istringstream in(codes);
    std::string code;
    while (in >> code) setup.push_back(kindOf(code));
    return setup;
}
}  // namespace

// Most tests replace the program-wide site table through network and then evaluate a placement
// against it, so the table has to be ready before any evaluation call. Inside a test the placement
// type is written ::Setup, because googletest's Test class has a member called Setup that would
// hide it.
class EvaluationTest : public ProgramStateTest {
protected:
    // A hand-made table: site k has id 101 + k, links join positions.
    void network(const std::vector<Rates>& rates, const std::vector<std::pair<int, int>>& links) {
        // Neighbour lists live in the sites, so clearing the table also drops the links of the
        // previous case. That is what lets a loop call network again and again.
        sites.clear();
        for (size_t k = 0; k < rates.size(); k++)
            sites.push_back(makeSite(101 + static_cast<int>(k), rates[k].production,
                                     rates[k].revenue, rates[k].sightseeing));
        // addLink is given ids, not positions, hence the 101 offset. One pair serves both
        // directions: with {0, 3}, site 0 sees 3 and site 3 sees 0.
        for (auto [a, b] : links) addLink(101 + a, 101 + b);
    }
};

TEST_F(EvaluationTest, SingleSiteTruncatesTheExtendedProduct) {
    // The products are exact in the 64-bit significand; only a rounding to
    // double on the way would turn 74.99999999999999722 into 75.
    struct Case { const char* code; Rates rates; int32_t miranium, revenue, storage; };
    // Storage starts from a base of 6000, and a Storage probe adds 3000. Sightseeing counts for
    // Research only: R6 on {0, 850, 2} gives 850 * 4.5 = 3825 plus 2 * 4500, so 12825, while B on
    // the same site gives just 850 * 0.5 = 425. A lone Duplicator has nothing to copy and yields
    // 0. The results ending in 4 or 9, such as R1's 74 from 250 * 0.3, are products just below a
    // whole number.
    const Case cases[] = {
        {"B", {500, 750, 0}, 250, 375, 6000},
        {"R1", {250, 550, 0}, 74, 1100, 6000},
        {"M3", {250, 650, 0}, 349, 194, 6000},
        {"M8", {350, 550, 0}, 839, 164, 6000},
        {"M2", {250, 450, 0}, 299, 134, 6000},
        {"M9", {350, 650, 0}, 945, 194, 6000},
        {"S", {250, 300, 0}, 25, 30, 9000},
        {"D", {500, 850, 2}, 0, 0, 6000},
        {"B1", {500, 200, 0}, 50, 20, 6000},
        {"R6", {0, 850, 2}, 0, 12825, 6000},
        {"B", {0, 850, 2}, 0, 425, 6000},
        {"R2", {350, 450, 1}, 104, 3625, 6000},
        {"R3", {500, 300, 2}, 149, 6900, 6000},
    };
    for (const Case& c : cases) {
        network({c.rates}, {});
        OutputTotals totals = outputTotals({kindOf(c.code)});
        EXPECT_EQ(totals.miranium, c.miranium) << c.code;
        EXPECT_EQ(totals.revenue, c.revenue) << c.code;
        EXPECT_EQ(totals.storage, c.storage) << c.code;
    }
}

// The fraction of the Research value is about 2.8e-15 short of 75, so the result depends on how
// finely the running sum can be represented. The three sums lie on both sides of the size where
// that shortfall is lost.
TEST_F(EvaluationTest, RunningTotalsAddInExtendedPrecisionThenTruncate) {
    // Basic 250 + Research 74.99999999999999722 stays below 325.
    network({{500, 0, 0}, {250, 0, 0}}, {});
    EXPECT_EQ(outputTotals(setupOf("B R1")).miranium, 324);
    // At 70000 the 64-bit significand can no longer hold the fraction:
    // the sum rounds to 70075 before it is truncated. Truncating each
    // site's value before adding would give 70074.
    network({{140000, 0, 0}, {250, 0, 0}}, {});
    EXPECT_EQ(outputTotals(setupOf("B R1")).miranium, 70075);
    // Near 16075 neighbouring 64-bit-significand values are 2^-50 apart, fine enough to keep the
    // shortfall, so truncation gives 16074. Near 70075 they are 2^-47 apart, and half of that is
    // more than the shortfall, which is why the case before rounds up.
    network({{32000, 0, 0}, {250, 0, 0}}, {});
    EXPECT_EQ(outputTotals(setupOf("B R1")).miranium, 16074);
}

// Mining output is rate * multiplier * chain bonus * neighbour boost. Three linked M1 give 3 * 500
// * 1.3 = 1950; M10 between both Boosters gives 350 * 3.0 * 2.0 * 1.5 = 3150; the ring of four M2
// gives 4 * 500 * 1.2 * 1.3 = 3120, which would be larger if the walk round the ring counted a
// site twice. A chain needs the same kind, so M3 next to M5 stays without a bonus, and the Basic
// in the middle leaves two pairs that are too short for one.
TEST_F(EvaluationTest, NetworkCases) {
    // The situation text names the rule a row is meant for and is printed when one of its three
    // totals is wrong.
    struct Case {
        const char* situation;
        std::vector<Rates> rates;
        std::vector<std::pair<int, int>> links;
        const char* setup;
        int32_t miranium, revenue, storage;
    };
    // A Duplicator applies its neighbours' multipliers to its own site's rates, but not their
    // chain bonus or sightseeing. D next to M5, B2 and B on a rate of 250 gives 250 * 1.8 * 2.0 =
    // 900 for the boosted Mining share, plus unboosted 25 and 125, so 1050. In the row with both
    // Boosters, M1 and D share the boost of 3: M1 makes 1500 and D makes 25 + 25 + 750 + 75 + 25 =
    // 900, together 2400.
    const Case cases[] = {
        {"three linked Mining G1 on rate-500 sites",
         {{500, 0, 0}, {500, 0, 0}, {500, 0, 0}}, {{0, 1}, {1, 2}},
         "M1 M1 M1", 1950, 0, 6000},
        {"Mining G10 between a Booster G2 and a Booster G1",
         {{350, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1}, {0, 2}},
         "M10 B2 B1", 3150, 0, 6000},
        {"three linked Storage probes",
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1}, {1, 2}},
         "S S S", 0, 0, 17700},
        {"Duplicator with two Storage neighbours and a Basic one",
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1}, {0, 2}, {0, 3}},
         "D S S B", 0, 0, 18000},
        {"Duplicator copying Mining G5 with a Booster G2 and a Basic neighbour",
         {{250, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1}, {0, 2}, {0, 3}},
         "D M5 B2 B", 1050, 0, 6000},
        {"Mining G3 next to Mining G5 is no chain",
         {{250, 0, 0}, {250, 0, 0}}, {{0, 1}},
         "M3 M5", 799, 0, 6000},
        {"a chain is cut by another kind",
         {{500, 0, 0}, {500, 0, 0}, {500, 0, 0}, {500, 0, 0}, {500, 0, 0}},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}},
         "M1 M1 B M1 M1", 2250, 0, 6000},
        {"a ring of four counts every site once",
         {{500, 0, 0}, {500, 0, 0}, {500, 0, 0}, {500, 0, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
         "M2 M2 M2 M2", 3120, 0, 6000},
        {"eight linked Mining G9",
         {{350, 0, 0}, {350, 0, 0}, {350, 0, 0}, {350, 0, 0}, {350, 0, 0}, {350, 0, 0},
          {350, 0, 0}, {350, 0, 0}},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}},
         "M9 M9 M9 M9 M9 M9 M9 M9", 13608, 0, 6000},
        {"five linked Research G1 with sightseeing",
         {{0, 550, 1}, {0, 550, 1}, {0, 550, 1}, {0, 550, 1}, {0, 550, 1}},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}},
         "R1 R1 R1 R1 R1", 0, 23250, 6000},
        {"linked Boosters and Duplicators get no chain bonus",
         {{500, 500, 0}, {500, 500, 0}, {500, 500, 0}, {500, 500, 0}, {500, 500, 0},
          {500, 500, 0}},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}},
         "B2 B2 B2 D D D", 200, 200, 6000},
        {"Duplicator with both Boosters boosts every neighbour by 3",
         {{250, 550, 1}, {0, 0, 0}, {0, 0, 0}, {500, 0, 0}, {0, 650, 2}, {0, 0, 0}},
         {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}},
         "D B1 B2 M1 R3 S", 2400, 29129, 24000},
        {"a Duplicator's boost uses its neighbours' multipliers only",
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {500, 0, 0}}, {{0, 1}, {1, 2}, {0, 3}},
         "D D B2 M1", 500, 0, 6000},
        {"Duplicator copying Research earns no sightseeing",
         {{0, 550, 2}, {0, 0, 0}, {0, 0, 0}}, {{0, 1}, {0, 2}},
         "D R6 B", 0, 2750, 6000},
        {"Basic and Research next to a Booster are not boosted for production",
         {{500, 750, 0}, {250, 550, 1}, {0, 0, 0}}, {{0, 2}, {1, 2}},
         "B R2 B2", 324, 8125, 6000},
        {"Storage chain of three next to a Booster G1",
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1}, {1, 2}, {2, 3}},
         "S S S B1", 0, 0, 19650},
    };
    for (const Case& c : cases) {
        network(c.rates, c.links);
        OutputTotals totals = outputTotals(setupOf(c.setup));
        EXPECT_EQ(totals.miranium, c.miranium) << c.situation;
        EXPECT_EQ(totals.revenue, c.revenue) << c.situation;
        EXPECT_EQ(totals.storage, c.storage) << c.situation;
    }
}

TEST_F(EvaluationTest, ChainSizesAndBonusesAlongALine) {
    struct Case { int length; double bonus; };
    const Case cases[] = {{1, 1.0}, {2, 1.0}, {3, 1.3}, {4, 1.3}, {5, 1.5},
                          {7, 1.5}, {8, 1.8}, {12, 1.8}};
    for (const Case& c : cases) {
        // One site more than the chain is long, so that the chain has a neighbour of another kind
        // at its end.
        std::vector<Rates> rates(c.length + 1, Rates{250, 550, 0});
        std::vector<std::pair<int, int>> links;
        for (int k = 0; k < c.length; k++) links.push_back({k, k + 1});
        network(rates, links);
        for (ProbeKind kind : {MiningG4, ResearchG2, Storage, BoosterG1, Duplicator}) {
            ::Setup setup(c.length, kind);
            setup.push_back(MiningG1);  // the line ends on another kind
            // For these two kinds chainSize still counts the linked probes; only chainBonus stays
            // at 1.0 whatever the length.
            bool noBonus = kind == BoosterG1 || kind == Duplicator;
            // First, middle and last position must agree, since the size belongs to the whole
            // chain and not to the direction it is walked from. For length 1 the three are the
            // same site.
            for (int site : {0, c.length / 2, c.length - 1}) {
                EXPECT_EQ(chainSize(site, setup), c.length) << c.length << " " << kind;
                EXPECT_EQ(chainBonus(site, setup), noBonus ? 1.0 : c.bonus)
                    << c.length << " " << kind;
            }
            // The closing Mining G1 does not join the line before it, not even when that line is
            // Mining G4: the grade is part of the kind.
            EXPECT_EQ(chainSize(c.length, setup), 1);
        }
    }
}

// boostFactor is what a site gives to its neighbours; neighborBoost is the product of what a site
// receives from them. The factors 1.5 and 2.0 and their products are exact in binary, so the
// comparisons need no tolerance.
TEST_F(EvaluationTest, BoostFactors) {
    // 0:D linked to 1:B1, 2:B2, 3:M1 and 4:D; 4 is also linked to 5:B2.
    network(std::vector<Rates>(6, Rates{250, 550, 0}), {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {4, 5}});
    ::Setup setup = setupOf("D B1 B2 M1 D B2");
    EXPECT_EQ(boostFactor(0, setup), 3.0);   // 1.5 * 2.0 * 1.0 * 1.0
    EXPECT_EQ(boostFactor(4, setup), 2.0);   // D's own multiplier is 1.0
    EXPECT_EQ(boostFactor(1, setup), 1.5);
    EXPECT_EQ(boostFactor(3, setup), 1.0);
    // Site 3 has the Duplicator at 0 as its only neighbour, so it receives exactly boostFactor(0).
    EXPECT_EQ(neighborBoost(3, setup), 3.0);
    // The factors come from sites 1, 2 and 4. Site 3 contributes 1.0 and is left out of the
    // product.
    EXPECT_EQ(neighborBoost(0, setup), 1.5 * 2.0 * 2.0);
    // Mining G1 has multiplier 1.0 and no chain here, so only the received boost remains.
    EXPECT_EQ(productionFactor(3, setup), 3.0);
    network({{250, 550, 0}}, {});
    EXPECT_EQ(boostFactor(0, setupOf("D")), 1.0);  // no neighbours
    EXPECT_EQ(neighborBoost(0, setupOf("D")), 1.0);
}

// buildLinks is not called, so no site has neighbours: the Storage probes form no chain and the
// Duplicator finds nothing to copy.
TEST_F(EvaluationTest, WithoutLinksEverySiteStandsAlone) {
    ::Setup setup(sites.size(), Storage);
    setup[siteIndex(101)] = Duplicator;
    EXPECT_EQ(siteStorage(siteIndex(102), setup), 3000.0);
    EXPECT_EQ(siteStorage(siteIndex(101), setup), 0.0);
    // Of the 104 sites, 103 hold Storage at 3000 each, on top of the base of 6000. siteStorage
    // leaves that base out; outputTotals adds it once.
    EXPECT_EQ(outputTotals(setup).storage, 6000 + 103 * 3000);
}

// Position k of a placement belongs to site k, and whatever lies beyond the last site is owned but
// not placed.
TEST_F(EvaluationTest, ReserveEntriesNeverCount) {
    buildLinks();
    ::Setup placed(sites.size(), Basic);
    placed[siteIndex(118)] = MiningG5;
    ::Setup withReserve = placed;
    // Kinds that would visibly change production, revenue or storage if they were counted, or if
    // they were taken for neighbours of placed probes.
    for (ProbeKind k : {Storage, Storage, MiningG10, Duplicator, ResearchG6}) withReserve.push_back(k);
    OutputTotals a = outputTotals(placed), b = outputTotals(withReserve);
    EXPECT_EQ(a.miranium, b.miranium);
    EXPECT_EQ(a.revenue, b.revenue);
    EXPECT_EQ(a.storage, b.storage);
    EXPECT_EQ(scoreSetup(placed), scoreSetup(withReserve));
    // The expected score spells out the default weights: 1000 for storage, 10 for revenue and 1
    // for production.
    EXPECT_EQ(scoreSetup(placed), 1000.0 * 6000 + 10.0 * 27614 + 16875);
}

TEST_F(EvaluationTest, EmptySiteTable) {
    sites.clear();
    // 2.5 is exact as a float, so the base storage alone gives 2.5 * 6000 = 15000 without
    // rounding.
    settings.storageWeight = 2.5f;
    OutputTotals totals = outputTotals({});
    EXPECT_EQ(totals.miranium, 0);
    EXPECT_EQ(totals.revenue, 0);
    EXPECT_EQ(totals.storage, 6000);
    EXPECT_EQ(scoreSetup({}), 15000.0);
    EXPECT_EQ(scoreSetup({MiningG1, Storage}), 15000.0);  // probes in reserve only
}

TEST_F(EvaluationTest, SiteUpdatesChangeTheNetwork) {
    // The first line removes site 105, the second sets the sightseeing count of 101 to 0.
    std::string path = tempFile("-105\n+101,0\n", ".txt");
    {
        // Swallows what readInventory prints; the block ends the capture before the checks.
        CapturedStreams quiet;
        readInventory(path);
    }
    // Removing a site shifts the positions after it, so links are built, and the placement is
    // sized, only once the updates are in.
    buildLinks();
    ::Setup setup(sites.size(), Basic);
    OutputTotals totals = outputTotals(setup);
    EXPECT_EQ(totals.miranium, 16550 - 250);  // 105 is an A site
    EXPECT_EQ(totals.revenue, 27675 - 100);   // ... with revenue F
    EXPECT_EQ(sites[siteIndex(101)].neighbors.size(), 0u);
    double basicRevenue = static_cast<double>(siteRevenue(siteIndex(101), setup));
    // A Basic probe ignores sightseeing, so changing the count must leave its revenue as it was.
    sites[siteIndex(101)].sightseeing = 1;
    EXPECT_EQ(static_cast<double>(siteRevenue(siteIndex(101), setup)), basicRevenue);
    setup[siteIndex(101)] = ResearchG1;  // 101: revenue S (850)
    sites[siteIndex(101)].sightseeing = 0;
    EXPECT_EQ(static_cast<double>(siteRevenue(siteIndex(101), setup)), 1700.0);
    sites[siteIndex(101)].sightseeing = 1;
    // One sightseeing spot adds 2000 for Research G1, on top of 850 * 2.0 = 1700.
    EXPECT_EQ(static_cast<double>(siteRevenue(siteIndex(101), setup)), 3700.0);
}

TEST_F(EvaluationTest, LongPlacementsOnTheFullTable) {
    // Every probe kind, long chains, boosters and duplicators; totals
    // worked out separately with exact rationals rounded to the 64-bit
    // significand at each step.
    struct Case { const char* file; int32_t miranium, revenue, storage; };
    const Case cases[] = {
        {"mixed-1.csv", 33469, 117513, 15000},
        {"mixed-2.csv", 39946, 94383, 15000},
        {"mixed-3.csv", 42254, 73975, 15000},
        {"storage-heavy.csv", 15679, 28989, 220350},
    };
    for (const Case& c : cases) {
        ::Setup setup = readSetup(dataFile(c.file));
        // Links are built after the file is read and the table is restored at the end of the pass,
        // so no file is evaluated on what an earlier one left behind.
        buildLinks();
        OutputTotals totals = outputTotals(setup);
        EXPECT_EQ(totals.miranium, c.miranium) << c.file;
        EXPECT_EQ(totals.revenue, c.revenue) << c.file;
        EXPECT_EQ(totals.storage, c.storage) << c.file;
        EXPECT_EQ(scoreSetup(setup), 1000.0 * c.storage + 10.0 * c.revenue + c.miranium);
        sites = builtinSites();
    }
}

TEST_F(EvaluationTest, ScoreIsSummedInExtendedPrecision) {
    OutputTotals totals;
    totals.storage = 2147483647;
    totals.revenue = 2147483646;
    totals.miranium = 2147483645;
    // The weights are equal, so the score is the sum 6442450938 times the float nearest 0.1, which
    // is slightly above 0.1. That excess explains why the result ends in 103.4 and not 93.8.
    settings.storageWeight = settings.revenueWeight = settings.productionWeight = 0.1f;
    EXPECT_EQ(weightedScore(totals), 644245103.4);  // in doubles: 644245103.4000001
    settings = Settings();
    settings.storageWeight = 0;
    settings.revenueWeight = -2;
    settings.productionWeight = 0.5f;
    // Clears the large totals of the first half. The second half checks zero, negative and
    // fractional weights: 0 - 2 * 100 + 0.5 * 3 = -198.5.
    totals = OutputTotals();
    totals.revenue = 100;
    totals.miranium = 3;
    EXPECT_EQ(weightedScore(totals), -198.5);
}

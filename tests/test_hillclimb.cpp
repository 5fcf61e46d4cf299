// The hill-climbing search: header, progress lines, tie rules, aging,
// replacement, the best solution ever seen and the closing report.
//
// A plain walk-through of the search, written from its description and
// built on the draws and the evaluation (tested on their own), gives the
// expected output for a seed; hillClimb must print exactly that and leave
// the engine in the same state.
#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>

#include "evaluate.h"
#include "links.h"
#include "optimize/hillclimb.h"
#include "optimize/random.h"
#include "report.h"
#include "test_support.h"

namespace {
// Nine significant digits, the format scores have in the progress lines and in the report. Written
// here separately from formatScore, so that the expected text does not depend on it.
std::string g9(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Reads the live settings, so a test must have set them before it calls this or walkThrough.
std::string header() {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Starting Hill Climbing with parameters:\n"
                  "  storage weight   = %6g\n  revenue weight   = %6g\n  production weight= %6g\n"
                  "  iterations=%u  offsprings=%u  mutation=%g  age=%d  population=%u\n",
                  settings.storageWeight, settings.revenueWeight, settings.productionWeight,
                  settings.iterations, settings.offsprings, settings.mutation, settings.age,
                  settings.population);
    return text;
}

// The two print functions are the program's own, so comparing against this text checks which
// placement is reported and in what order, not their formatting. The score is passed in, not
// computed again, so it shows the value the walk-through kept.
std::string report(const ::Setup& setup, double score) {
    CapturedStreams captured;
    printProbeConfiguration(setup);
    printEstimatedOutput(setup);
    return captured.stdout_() + "# Best score: " + g9(score) + "\n";
}

// The age counts the generations in a row in which no offspring beat this member; it is 0 for a
// new member and for a better offspring.
struct Member { double score; int32_t age; ::Setup setup; };

// What happened during a walk-through, so that a scenario can show that
// it exercises the rule it is meant for.
struct Events {
    int equalOffspring = 0;      // changed placement, parent's exact score
    int tiedBetterOffspring = 0;  // a later offspring equal to the best so far, above the parent
    int tiedBest = 0;            // several members share the generation's best score
    // Like tiedBest, this counts generations, not members.
    int tiedWorst = 0;
    // Total over the whole run, unlike the per-generation count in the progress lines.
    int kills = 0;
    int bestEverKept = 0;        // a later generation's best equal to the best ever
};

struct Expected { std::string log, out; Events events; };

// Takes its draws from randomEngine through randomSetup, so the moment of each call is part of the
// expected behaviour.
Member fresh() {
    Member m{0, 0, randomSetup()};
    m.score = scoreSetup(m.setup);
    return m;
}

// The >= lets a later member take over on a tie: scores 5, 7, 7 give index 2. For an empty list it
// returns 0, so callers that index with the result need at least one member.
size_t lastHighest(const std::vector<Member>& g) {
    size_t best = 0;
    for (size_t k = 0; k < g.size(); k++)
        if (g[k].score >= g[best].score) best = k;
    return best;
}

// Runs on randomEngine, like the search itself.
Expected walkThrough() {
    // Each step that draws must stand in the same place as in the search: first the whole initial
    // population, then, member by member, the offspring mutations followed by a possible
    // replacement. Moving one of them changes all later values and breaks both the output and the
    // final engine state.
    Expected e;
    e.log = header();
    const size_t n = sites.size();
    std::vector<Member> population;
    for (uint32_t k = 0; k < settings.population; k++) population.push_back(fresh());
    // The first progress line shows these zeros, not the scores of the initial population, because
    // the figures come from the previous generation.
    double bestScore = 0, worstScore = 0;
    uint32_t killed = 0;
    bool haveBestEver = false;
    Member bestEver{0, 0, {}};
    // The condition only keeps a run of zero iterations out; the loop ends at the break below,
    // after generation number iterations is complete.
    for (uint32_t i = 1; settings.iterations > 0; i++) {
        e.log += "iteration: " + std::to_string(i) + "/" + std::to_string(settings.iterations) +
                 "  best: " + g9(bestScore) + "  worst: " + g9(worstScore) +
                 "  killed: " + std::to_string(killed) + "\n";
        // Reset only after the line is written, so a progress line reports the replacements of the
        // generation before it.
        killed = 0;
        std::vector<Member> next;
        for (const Member& s : population) {
            // The survivor starts as the parent itself and stays so unless an offspring beats it.
            Member c = s;
            for (uint32_t o = 0; o < settings.offsprings; o++) {
                // Offspring are mutations of the parent, not of the best offspring so far, so they
                // do not build on each other.
                Member t = s;
                t.age = 0;
                if (!t.setup.empty()) mutateSetup(t.setup, settings.mutation);
                // Only the placed part counts. If just reserve entries changed, the offspring is
                // dropped unscored and its new reserve order is lost, though its draws have been
                // made. With no sites the ranges are empty and equal, so every offspring is
                // skipped here.
                if (std::equal(t.setup.begin(), t.setup.begin() + n, s.setup.begin())) continue;
                t.score = scoreSetup(t.setup);
                if (t.score == s.score) e.events.equalOffspring++;
                if (t.score == c.score && c.score > s.score) e.events.tiedBetterOffspring++;
                // Strictly greater, so the parent wins a tie and, among equally good offspring,
                // the first one drawn is kept.
                if (t.score > c.score) c = t;
            }
            // Because of the strict comparison above, an equal score here means that no offspring
            // was better. With an age limit of zero or less the parent goes on unchanged, its age
            // included.
            if (c.score == s.score && settings.age > 0) {
                c.age = s.age + 1;
                // A member survives as many failed generations as the limit and is replaced in the
                // next one. With limit 2 its age goes 1, 2, and at 3 a fresh member with age 0
                // takes its place.
                if (c.age > settings.age) {
                    c = fresh();
                    killed++;
                    e.events.kills++;
                }
            }
            // Survivors go into a separate list, so a generation works only on the parents it
            // started with.
            next.push_back(c);
        }
        // Ties go to the last best member, and this choice is visible in the report. For the worst
        // only the score is used, so it does not matter which of several is found.
        size_t worst = 0, best = lastHighest(next);
        for (size_t k = 0; k < next.size(); k++)
            if (next[k].score < next[worst].score) worst = k;
        int atBest = 0, atWorst = 0;
        for (const Member& m : next) {
            atBest += m.score == next[best].score;
            atWorst += m.score == next[worst].score;
        }
        e.events.tiedBest += atBest > 1;
        e.events.tiedWorst += atWorst > 1;
        bestScore = next[best].score;
        worstScore = next[worst].score;
        if (haveBestEver && next[best].score == bestEver.score) e.events.bestEverKept++;
        // Strictly greater, so a later placement with the same score does not displace an earlier
        // one. The flag is needed because scores may be negative and 0 is no usable starting
        // value. The copy is needed because the member may be replaced by age later. The initial
        // best is not lost either: ages reach only 1 in generation 1, which no positive limit is
        // below.
        if (!haveBestEver || next[best].score > bestEver.score) bestEver = next[best];
        haveBestEver = true;
        population = next;
        if (i >= settings.iterations) break;
    }
    // Without a generation the initial population is all there is to choose from.
    if (!haveBestEver) bestEver = population[lastHighest(population)];
    e.out = report(bestEver.setup, bestEver.score);
    return e;
}
}  // namespace

class HillClimbTest : public ProgramStateTest {
protected:
    // Runs hillClimb from the engine seeded with seed; checks it against
    // the walk-through and returns what the walk-through saw.
    Events runAndCompare(uint32_t seed) {
        // Seeded twice with the same value, once for the walk-through and once for the search, so
        // both start from the same engine state. Sites, links, inventory and settings must be
        // complete before the call.
        randomEngine.seed(seed);
        Expected expected = walkThrough();
        // Saved before the second seeding overwrites it; compared at the end, it reveals a surplus
        // or missing draw that left the text unchanged.
        std::mt19937 after = randomEngine;
        randomEngine.seed(seed);
        {
            CapturedStreams captured;
            hillClimb();
            // Kept in the fixture so that a test can look at the text afterwards; the next run
            // overwrites it.
            log = captured.log_();
            out = captured.stdout_();
            EXPECT_EQ(captured.err_(), "");
        }
        EXPECT_EQ(log, expected.log);
        EXPECT_EQ(out, expected.out);
        EXPECT_TRUE(randomEngine == after) << "the search drew a different number of values";
        return expected.events;
    }
    // Sets the run parameters only. The three weights keep the value they had, so a test may set
    // them before or after this call.
    void search(uint32_t iterations, uint32_t offsprings, uint32_t population, int32_t age,
                float mutation = 0.03125f) {
        settings.iterations = iterations;
        settings.offsprings = offsprings;
        settings.population = population;
        settings.age = age;
        settings.mutation = mutation;
        settings.inventoryFile = "inventory.txt";
    }
    // Unlinked sites with these production rates (revenue rate 0).
    void flatSites(std::vector<int32_t> rates) {
        // With revenue 0 and no links, placements differ only in production, so sites with equal
        // rates give exactly equal scores. The tie tests build on this.
        sites.clear();
        for (size_t k = 0; k < rates.size(); k++)
            sites.push_back(makeSite(101 + static_cast<int>(k), rates[k], 0));
    }
    // Works on the log of the latest run, so it is of use only after runAndCompare or after log
    // has been filled by hand.
    std::vector<std::string> progressLines() {
        std::vector<std::string> lines;
        for (const std::string& line : splitLines(log))
            if (line.rfind("iteration: ", 0) == 0) lines.push_back(line);
        return lines;
    }
    std::string log, out;
};

TEST_F(HillClimbTest, AgreesWithTheWalkThrough) {
    struct Case {
        const char* scenario;
        std::function<void()> prepare;
        uint32_t iterations, offsprings, population;
        int32_t age;
        float mutation;
        uint32_t seed;
    };
    // The numbers after each prepare function are iterations, offsprings, population, age,
    // mutation and seed.
    const Case cases[] = {
        {"full table, small inventory",
         [] {
             buildLinks();
             inventory = {MiningG1, MiningG1, MiningG5, ResearchG2, BoosterG2, Storage, Duplicator};
             inventory.resize(sites.size(), Basic);
         },
         4, 5, 4, 2, 0.05f, 1},
        {"more probes than sites, reserve exchanges",
         [] {
             // Keeps the first six sites. Nine owned probes leave three in reserve, so some
             // mutations exchange placed probes with reserve ones. The table is cut before the
             // links are built on it.
             sites.resize(6);
             buildLinks();
             inventory = {MiningG10, ResearchG6, Storage, Storage, BoosterG1, Duplicator,
                          MiningG2, BoosterG2, Basic};
         },
         6, 4, 5, 1, 0.4f, 7},
        {"negative and zero weights",
         [] {
             sites.resize(8);
             buildLinks();
             inventory = {MiningG3, MiningG3, ResearchG1, Storage};
             inventory.resize(8, Basic);
             settings.storageWeight = -1;
             settings.revenueWeight = 0;
             settings.productionWeight = 0.5f;
         },
         5, 3, 3, 3, 0.3f, 11},
        {"single site", [] { sites.resize(1); inventory = {MiningG1, Storage}; }, 3, 2, 2, 1,
         0.5f, 3},
        {"population of one, negative age",
         [] {
             // With a single member the best and the worst score of a generation are the same, and
             // the negative age switches replacement off.
             sites.resize(5);
             buildLinks();
             inventory = {MiningG4, Storage, Basic, Basic, Basic};
         },
         4, 3, 1, -1, 0.5f, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        sites = builtinSites();
        inventory.clear();
        settings = Settings();
        search(c.iterations, c.offsprings, c.population, c.age, c.mutation);
        // Runs after the reset above, since the functions shorten the built-in table and change
        // single weights of the default settings.
        c.prepare();
        runAndCompare(c.seed);
    }
}

// Two identical sites and one Mining probe: every placement scores the
// same, so no offspring is ever better.
TEST_F(HillClimbTest, EqualScoreDoesNotReplaceAndTheParentAges) {
    flatSites({500, 500});
    inventory = {MiningG1, Basic};
    search(7, 3, 3, 1, 1.0f);
    Events events = runAndCompare(8);
    EXPECT_GT(events.equalOffspring, 0);
    EXPECT_GT(events.tiedBest, 0);
    EXPECT_GT(events.tiedWorst, 0);
    EXPECT_GT(events.bestEverKept, 0);
    // Age limit 1: replaced in generations 2, 4 and 6, seen one line later.
    std::vector<std::string> lines = progressLines();
    ASSERT_EQ(lines.size(), 7u);
    for (size_t k = 0; k < lines.size(); k++) {
        bool after = k == 2 || k == 4 || k == 6;
        // Mining G1 and Basic on two sites of rate 500 give 500 + 250 = 750 production, and the
        // base storage gives 6000 * 1000, so 6000750 for either order. The first line still has
        // the initial zeros.
        std::string scores = k == 0 ? "best: 0  worst: 0" : "best: 6000750  worst: 6000750";
        EXPECT_EQ(lines[k], "iteration: " + std::to_string(k + 1) + "/7  " + scores +
                                "  killed: " + (after ? "3" : "0"));
    }
}

// Three sites, one better than the others: parents on a poor site have
// two equally good offspring positions; the first one drawn must win.
TEST_F(HillClimbTest, FirstOfEquallyGoodOffspringWins) {
    // The Mining probe on a 500 site gives 1500 + 125 + 250 + 125 = 2000 production, on a 250 site
    // only 750 + 250 + 250 + 125 = 1375. A parent on a poor site can thus improve to two different
    // placements with the same score.
    flatSites({250, 500, 500, 250});
    inventory = {MiningG10, Basic, Basic, Basic};
    search(3, 6, 6, 5, 0.6f);
    Events events{};
    // The events are added up over three seeds, because only the sum has to show that the tie
    // occurred; each run is still compared in full.
    for (uint32_t seed : {21u, 22u, 23u}) events.tiedBetterOffspring += runAndCompare(seed).tiedBetterOffspring;
    EXPECT_GT(events.tiedBetterOffspring, 0);
}

TEST_F(HillClimbTest, OffspringsZeroReplacesEveryoneEveryAgePlusOneGenerations) {
    sites.resize(10);
    buildLinks();
    inventory = {MiningG1, ResearchG1, Storage, Basic, Basic, Basic, Basic, Basic, Basic, Basic};
    // Without offspring no parent can be beaten, so all three members age in step and reach 3,
    // above the limit of 2, in the same generation.
    search(9, 0, 3, 2);
    runAndCompare(4);
    std::vector<std::string> lines = progressLines();
    ASSERT_EQ(lines.size(), 9u);
    for (size_t k = 0; k < lines.size(); k++) {
        // A count appears one line after its generation, so at indexes 3 and 6. Generation 9
        // replaces everyone as well, but no progress line follows it.
        bool after = k == 3 || k == 6;  // generations 3 and 6 replaced everyone
        EXPECT_EQ(lines[k].substr(lines[k].rfind("  killed: ")),
                  std::string("  killed: ") + (after ? "3" : "0"))
            << lines[k];
    }
}

TEST_F(HillClimbTest, AgeZeroOrNegativeNeverReplaces) {
    // Equal sites mean that no offspring is ever better, so with a positive limit these members
    // would be replaced within the six generations.
    flatSites({500, 500});
    inventory = {MiningG1, Basic};
    for (int32_t age : {0, -1, -50}) {
        search(6, 2, 3, age, 1.0f);
        runAndCompare(12);
        for (const std::string& line : progressLines())
            EXPECT_EQ(line.substr(line.rfind("  killed: ")), "  killed: 0") << age;
    }
}

TEST_F(HillClimbTest, OneIteration) {
    sites.resize(12);
    buildLinks();
    inventory = {MiningG2, ResearchG2, Storage};
    inventory.resize(12, Basic);
    search(1, 3, 4, 50, 0.2f);
    runAndCompare(31);
    // The only line is written before the only generation has run, so it shows the initial zeros
    // although the report already has that generation's best.
    EXPECT_EQ(progressLines(), (std::vector<std::string>{"iteration: 1/1  best: 0  worst: 0  killed: 0"}));
}

// No generation: the report is for the last of the best initial members.
TEST_F(HillClimbTest, ZeroIterationsReportsTheInitialPopulation) {
    flatSites({500, 500, 250});
    // Mining on a 500 site gives 500 + 250 + 125 = 875 production, on the 250 site 250 + 250 + 250
    // = 750, so 6000875 is the top score.
    inventory = {MiningG1, Basic, Basic};
    search(0, 5, 6, 50);
    // The seed gives top-scoring members with the Mining probe on either
    // good site, so the choice among them shows.
    randomEngine.seed(17);
    // Replays the six initial members with the seed used below. Two distinct placements at the top
    // score show that the rule for ties really has something to decide here.
    std::set<::Setup> top;
    for (int k = 0; k < 6; k++) {
        Member m = fresh();
        if (m.score == 6000875) top.insert(m.setup);
    }
    EXPECT_EQ(top.size(), 2u);
    runAndCompare(17);
    EXPECT_TRUE(progressLines().empty());
    EXPECT_EQ(log, header());
    EXPECT_NE(out.find("# Best score: 6000875\n"), std::string::npos) << out;
}

TEST_F(HillClimbTest, StopBeforeTheFirstGenerationWithTheDefaults) {
    buildLinks();
    inventory = {MiningG5};
    inventory.resize(sites.size(), Basic);
    settings = Settings();
    search(2000, 100, 200, 50);
    // Set before the call: the initial population is still drawn and reported, but no generation
    // starts and no progress line is written.
    stopRequested.store(true);
    randomEngine.seed(1);
    // A copy of the state before the search, from which the initial population is drawn again
    // below.
    std::mt19937 engine = randomEngine;
    {
        CapturedStreams captured;
        hillClimb();
        log = captured.log_();
        out = captured.stdout_();
    }
    // Written out in full here, not taken from header(), so this test also pins the layout and the
    // default weights.
    EXPECT_EQ(log,
              "Starting Hill Climbing with parameters:\n"
              "  storage weight   =   1000\n"
              "  revenue weight   =     10\n"
              "  production weight=      1\n"
              "  iterations=2000  offsprings=100  mutation=0.03125  age=50  population=200\n"
              "\nOptimization stopped before completion.\n");
    // The initial population only: 200 shuffles of 104 entries.
    std::vector<Member> population;
    randomEngine = engine;
    for (int k = 0; k < 200; k++) population.push_back(fresh());
    // Among equally good initial members the last one must be reported, as for zero iterations.
    const Member& best = population[lastHighest(population)];
    EXPECT_EQ(out, report(best.setup, best.score));
}

TEST_F(HillClimbTest, NegativeScoresStillReportARealPlacement) {
    flatSites({500, 350, 250});
    inventory = {MiningG1, Basic, Basic};
    settings.storageWeight = 0;
    settings.revenueWeight = 0;
    // Turns the goal round: the smallest production wins. Mining on the 250 site gives 250 + 250 +
    // 175 = 675 and so -675, the best possible; on the 500 site it is -800. A best score starting
    // from 0 would never be beaten.
    settings.productionWeight = -1;
    search(4, 3, 3, 50, 0.5f);
    runAndCompare(2);
    // Every placement has -(1.0 * rate + two Basic halves); never 0.
    EXPECT_EQ(out.find("# Best score: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n# Best score: -"), std::string::npos) << out;
}

TEST_F(HillClimbTest, EmptySiteTable) {
    sites.clear();
    // Once with no probes at all, where there is nothing to mutate, and once with reserve probes
    // only, where mutation draws values but cannot change a placement.
    for (const ::Setup& probes : {::Setup{}, ::Setup{MiningG1, Storage}}) {
        inventory = probes;
        search(3, 4, 2, 1, 1.0f);
        runAndCompare(9);
        EXPECT_EQ(out,
                  "# Miranium:      0\n# Revenue:       0\n# Storage:    6000\n# Ores (0/15):\n"
                  "# Best score: 6000000\n");
        // No member can improve, so with age limit 1 both are replaced in generation 2, which the
        // line of iteration 3 shows. The score is the base storage alone, 6000 * 1000.
        EXPECT_EQ(progressLines().back(), "iteration: 3/3  best: 6000000  worst: 6000000  killed: 2");
    }
}

TEST_F(HillClimbTest, PopulationZeroIsRefusedBeforeTheSearch) {
    inventory.resize(sites.size(), Basic);
    search(5, 5, 0, 50);
    CapturedStreams captured;
    // Compared after the exception to show that the refusal comes before the first draw; the empty
    // streams show that it also comes before the header.
    std::mt19937 before = randomEngine;
    EXPECT_THROW(hillClimb(), std::exception);
    EXPECT_EQ(captured.log_() + captured.stdout_(), "");
    EXPECT_TRUE(randomEngine == before);
}

TEST(ScoreFormat, NineSignificantDigits) {
    struct Case { double value; const char* text; };
    // Digits beyond the ninth are rounded away and trailing zeros are dropped. Whole numbers of up
    // to nine digits stay in plain notation, while the 13-digit value switches to an exponent.
    const Case cases[] = {{123456789.7, "123456790"}, {12345678.26, "12345678.3"}, {0, "0"},
                          {6293300, "6293300"}, {-198.5, "-198.5"}, {2171105967105.0, "2.17110597e+12"}};
    for (const Case& c : cases) EXPECT_EQ(formatScore(c.value), c.text);
}

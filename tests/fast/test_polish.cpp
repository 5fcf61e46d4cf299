// The polish after the search: scores exact and never below the search's
// best, the owned probes kept, the same bytes on any thread count, and
// the search's own output untouched.
#include <algorithm>
#include <cstdlib>

#include "evaluate.h"
#include "links.h"
#include "optimize/hillclimb.h"
#include "optimize/fast/polish.h"
#include "optimize/random.h"
#include "test_support.h"

namespace {
// More probes than sites (reserve probes to exchange with), a removed
// site and a sightseeing spot.
const char* mixWithReserve = "M10,30\nM9,20\nM8,20\nR6,20\nR5,10\nB2,6\nB1,4\nS,12\nD,4\n"
                             "-105\n+214,2\n";

struct Output { std::string log, out; };
}  // namespace

class PolishTest : public ProgramStateTest {
protected:
    void load(const char* content) {
        CapturedStreams quiet;
        readInventory(tempFile(content, ".txt"));
        buildLinks();
    }
    Output search(uint32_t seed, uint32_t threads, uint32_t polish) {
        settings.iterations = 8;
        settings.population = 12;
        settings.offsprings = 10;
        settings.threads = threads;
        settings.polish = polish;
        randomEngine.seed(seed);
        CapturedStreams captured;
        hillClimb();
        EXPECT_EQ(captured.err_(), "");
        return {captured.log_(), captured.stdout_()};
    }
};

// From a random placement the polish gains much, bringing in reserve
// probes; from there on (past a local optimum, so kicks are taken) plain
// scores, scoreSetup for every candidate, and the caches' scores take the
// same decisions all the way.
TEST_F(PolishTest, CachedScoresMatchScoreSetupAndKeepTheProbes) {
    load(mixWithReserve);
    randomEngine.seed(11);
    Solution rough;
    rough.setup = randomSetup();
    rough.score = scoreSetup(rough.setup);
    CapturedStreams quiet;
    settings.threads = 2;
    PolishPlan plan;
    plan.lanes = 1;
    plan.roundExchanges = 100000;
    Solution descended = polishSolution(rough, {}, 1, plan);
    EXPECT_GT(descended.score, rough.score);
    EXPECT_EQ(descended.score, scoreSetup(descended.setup));
    EXPECT_TRUE(std::is_permutation(descended.setup.begin(), descended.setup.end(),
                                    inventory.begin()));
    size_t n = sites.size();
    ::Setup placedBefore(rough.setup.begin(), rough.setup.begin() + n);
    ::Setup placedAfter(descended.setup.begin(), descended.setup.begin() + n);
    EXPECT_FALSE(std::is_permutation(placedAfter.begin(), placedAfter.end(), placedBefore.begin()))
        << "the placed probes are others";

    plan.lanes = 3;
    plan.roundExchanges = 6000;
    std::mt19937 seeded = randomEngine;
    Solution fast = polishSolution(descended, {}, 3, plan);
    randomEngine = seeded;
    plan.plainScores = true;
    Solution plain = polishSolution(descended, {}, 3, plan);
    EXPECT_EQ(fast.setup, plain.setup);
    EXPECT_EQ(fast.score, plain.score);
    EXPECT_EQ(fast.score, scoreSetup(fast.setup));
    EXPECT_GE(fast.score, descended.score);
}

// The search's lines and draws are those of the run without the polish;
// the polish lines follow, one per round, and the report is for their
// best, which scores at least the search's.
TEST_F(PolishTest, FollowsTheUnchangedSearchAndNeverScoresBelowIt) {
    load(mixWithReserve);
    Output alone = search(3, 4, 0);
    Output polished = search(3, 4, 3);
    ASSERT_EQ(polished.log.compare(0, alone.log.size(), alone.log), 0) << polished.log;
    std::vector<std::string> lines = splitLines(polished.log.substr(alone.log.size()));
    ASSERT_EQ(lines.size(), 3u) << polished.log;
    std::string last;
    for (size_t r = 0; r < lines.size(); r++) {
        std::string prefix = "polish: " + std::to_string(r + 1) + "/3  best: ";
        ASSERT_EQ(lines[r].compare(0, prefix.size(), prefix), 0) << lines[r];
        last = lines[r].substr(prefix.size());
    }
    std::string scoreLine = "# Best score: " + last + "\n";
    ASSERT_GE(polished.out.size(), scoreLine.size());
    EXPECT_EQ(polished.out.substr(polished.out.size() - scoreLine.size()), scoreLine);
    double before = std::atof(alone.out.substr(alone.out.rfind("# Best score: ") + 14).c_str());
    EXPECT_GT(std::atof(last.c_str()), before) << "a short search leaves room to improve";
}

TEST_F(PolishTest, SameOutputOnEveryThreadCount) {
    load(mixWithReserve);
    Output one = search(9, 1, 2);
    for (uint32_t threads : {2u, 7u, 16u}) {
        SCOPED_TRACE(threads);
        Output other = search(9, threads, 2);
        EXPECT_EQ(other.log, one.log);
        EXPECT_EQ(other.out, one.out);
    }
}

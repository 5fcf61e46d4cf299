// polish.h - improving the search's best placement after its last
// generation, by an iterated local search over exchanges of two entries.
//
// A fixed number of lanes (whatever the thread count) each keep a
// placement, its evaluation cache and their own random engine; a round
// gives every lane the same fixed amount of work, and the lanes' results
// are combined in lane order between rounds, so the outcome depends on the
// seed, the inventory and the options only.
#pragma once

#include <cstdint>
#include <vector>

#include "optimize/hillclimb.h"

// Lanes of the polish: 60 divides evenly among 1 to 6, 10, 12, 15, 20 and
// 30 threads, and leaves at most a few idle at the end of a round on any
// other count up to 60.
const unsigned polishLanes = 60;

// What one round is: every lane examines this many exchanges of two
// entries (an exchange of two equal probes, or with a reserve probe of a
// kind already tried for the entry, counts unscored). Chosen so
// that 100 rounds on a late-game inventory take about as long as the
// default search, both on 15 threads.
const uint32_t polishRoundExchanges = 20000;

// How a polish runs; polishSolution uses the defaults. plainScores scores
// every candidate with scoreSetup on the calling thread instead of from
// the lanes' caches: the reference the fast scoring must match.
struct PolishPlan {
    unsigned lanes = polishLanes;
    uint32_t roundExchanges = polishRoundExchanges;
    bool plainScores = false;
};

// The polish of best, the best solution of the search, over rounds rounds
// on the threads settings.threads gives; starts is the final population
// (scores and placements), whose placements half the lanes start from. Writes "polish: R/ROUNDS  best: S"
// on the log stream after every round and ends early, after a round, once
// stopRequested is set. Seeds its lanes from randomEngine. The result
// scores at least best.score, exactly as scoreSetup scores it, and holds
// the same entries in another order.
struct PolishStart {
    double score;
    const Setup* setup;
};

Solution polishSolution(const Solution& best, const std::vector<PolishStart>& starts,
                        uint32_t rounds, const PolishPlan& plan = PolishPlan());

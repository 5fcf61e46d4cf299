// polish.cpp - the iterated local search after the search.
//
// Each lane descends from its placement by first improvement over
// exchanges of two entries (placed-placed and placed-unplaced): entries
// wait in a queue, and for the entry at its head every partner is tried
// from a random one on; an exchange that scores strictly higher is taken
// and queues both entries again with the sites next to them, whose
// exchanges it changes most. The descent ends when the queue is empty.
// Trying only what the last changes reach, rather than every exchange
// once more, made the kicks several times cheaper: on the late-game
// inventories the lanes reached in 30 rounds what whole turns reached in
// 300. The end of a descent replaces the lane's home if it scores at
// least as high; then a kick of a few random exchanges from home starts
// the next descent. Half the lanes start from the search's best, the
// others from the next best placements of its final population; lanes
// that stay behind the best for a while start again from it.
//
// Candidates are scored from the lane's cache by scoreChildAbove, which
// gives scoreSetup's bits; a lane's work does not depend on which worker
// runs it (the scratch memory only remembers pure results).
#include "optimize/fast/polish.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <random>

#include "optimize/fast/evalcache.h"
#include "optimize/fast/evaloffspring.h"
#include "evaluate.h"
#include "optimize/fast/parallel.h"
#include "optimize/random.h"
#include "options.h"
#include "sites.h"
#include "randomengine.h"
#include "stopflag.h"
#include "streams.h"

// A lane that has not improved its own best for this many rounds while
// another lane holds a better one starts again from the best.
static const uint32_t restartAfter = 5;
// Exchanges of a kick: kickLeast to kickLeast + kickSpread - 1.
static const uint32_t kickLeast = 2, kickSpread = 3;

struct PolishLane {
    std::mt19937 engine;
    Setup home;  // the local optimum kicks start from
    double homeScore = 0;
    Setup current;  // the descent's placement
    double score = 0;  // current's
    EvalCache cache;   // current's evaluation, unless scores are plain
    Setup best;
    double bestScore = 0;
    // Entries whose exchanges are to be tried, first in first out, and
    // whether each entry is in the queue.
    std::vector<uint32_t> queue;
    size_t queueHead = 0, queueCount = 0;
    std::vector<char> queued;
    // The entry whose partners are being tried (noEntry: none), the first
    // partner tried and how many have been.
    uint32_t entry = 0, firstPartner = 0, partnersTried = 0;
    // Kinds of the reserve partners tried for entry: exchanging with one
    // reserve probe or another of the same kind gives the same placement.
    uint32_t reserveKindsTried = 0;
    uint32_t staleRounds = 0;  // rounds without a better lane best
    const Setup* restartFrom = nullptr;  // set between rounds
    double restartScore = 0;
};

struct PolishWorker {
    EvalScratch scratch;
    std::vector<uint32_t> touched;
};

struct Polish {
    PolishPlan plan;
    EvalNetwork net;
    uint32_t n = 0, size = 0;  // placed entries, all entries
    std::vector<PolishLane> lanes;
    std::unique_ptr<PolishWorker[]> workers;
    WorkPool pool;
};

// Uniform in [0, range), by the rejection the search's draws use.
static uint32_t drawBelow(std::mt19937& engine, uint32_t range) {
    return uniformIntFrom(engine, 0, range - 1);
}

const uint32_t noEntry = 0xFFFFFFFFu;

// Scores the lane's current placement afresh.
static void evaluateCurrent(const Polish& p, PolishLane& lane, PolishWorker& w) {
    if (p.plan.plainScores) {
        lane.score = scoreSetup(lane.current);
        return;
    }
    updateEvalCache(p.net, lane.current, lane.cache, w.scratch);
    lane.score = lane.cache.score;
}

// Queues entry x for its exchanges to be tried, unless it waits already.
static void queueEntry(PolishLane& lane, uint32_t x) {
    if (lane.queued[x]) return;
    lane.queued[x] = 1;
    lane.queue[(lane.queueHead + lane.queueCount) % lane.queue.size()] = x;
    lane.queueCount++;
}

// Queues entry x and, if it is placed, the sites next to it: a change at x
// changes what exchanges there are worth.
static void queueAround(const Polish& p, PolishLane& lane, uint32_t x) {
    queueEntry(lane, x);
    if (x < p.n)
        for (uint16_t j : sites[x].neighbors) queueEntry(lane, j);
}

// Moves the lane to the placement home with a kick of a few random
// exchanges of unequal entries, and evaluates it.
static void kick(const Polish& p, PolishLane& lane, PolishWorker& w) {
    lane.current = lane.home;
    uint32_t count = kickLeast + drawBelow(lane.engine, kickSpread);
    for (uint32_t k = 0; k < count; k++) {
        // A few tries for an unequal pair; an inventory of nearly one kind
        // may have none to offer.
        for (int tries = 0; tries < 16; tries++) {
            uint32_t a = drawBelow(lane.engine, p.n);
            uint32_t b = drawBelow(lane.engine, p.size);
            if (lane.current[a] == lane.current[b]) continue;
            std::swap(lane.current[a], lane.current[b]);
            queueAround(p, lane, a);
            queueAround(p, lane, b);
            break;
        }
    }
    evaluateCurrent(p, lane, w);
}

// The end of a descent: no queued entry has a better exchange.
static void endDescent(const Polish& p, PolishLane& lane, PolishWorker& w) {
    if (lane.score > lane.bestScore) {
        lane.bestScore = lane.score;
        lane.best = lane.current;
    }
    if (lane.score >= lane.homeScore) {
        lane.home = lane.current;
        lane.homeScore = lane.score;
    }
    kick(p, lane, w);
}

// Tries the exchange of entries a and b of the lane's placement and takes
// it if it scores strictly higher.
static bool tryExchange(const Polish& p, PolishLane& lane, PolishWorker& w, uint32_t a,
                        uint32_t b) {
    std::swap(lane.current[a], lane.current[b]);
    double score;
    bool better;
    if (p.plan.plainScores) {
        score = scoreSetup(lane.current);
        better = score > lane.score;
    } else {
        w.touched.assign({a, b});
        better = scoreChildAbove(p.net, lane.cache, lane.current, w.touched, w.scratch,
                                 lane.score, score) == childScored &&
                 score > lane.score;
    }
    if (better) {
        if (!p.plan.plainScores) updateEvalCache(p.net, lane.current, lane.cache, w.scratch);
        lane.score = score;
        return true;
    }
    std::swap(lane.current[a], lane.current[b]);
    return false;
}

// One step of the descent: the next partner of the entry under way, or
// the next entry of the queue; a kick when the queue is empty.
static void descentStep(const Polish& p, PolishLane& lane, PolishWorker& w) {
    if (lane.entry == noEntry) {
        if (lane.queueCount == 0) endDescent(p, lane, w);
        if (lane.queueCount == 0) return;  // nothing to exchange at all
        lane.entry = lane.queue[lane.queueHead];
        lane.queueHead = (lane.queueHead + 1) % lane.queue.size();
        lane.queueCount--;
        lane.queued[lane.entry] = 0;
        lane.firstPartner = drawBelow(lane.engine, p.size);
        lane.partnersTried = 0;
        lane.reserveKindsTried = 0;
    }
    uint32_t x = lane.entry;
    uint32_t y = (lane.firstPartner + lane.partnersTried) % p.size;
    lane.partnersTried++;
    if (lane.partnersTried >= p.size) lane.entry = noEntry;
    // Two reserve probes exchanged change nothing placed.
    if (y == x || (x >= p.n && y >= p.n) || lane.current[x] == lane.current[y]) return;
    if (y >= p.n) {
        uint32_t kind = 1u << lane.current[y];
        if (lane.reserveKindsTried & kind) return;
        lane.reserveKindsTried |= kind;
    }
    if (tryExchange(p, lane, w, x, y)) {
        queueAround(p, lane, x);
        queueAround(p, lane, y);
        lane.entry = noEntry;
    }
}

// One round of one lane: the exchanges of its plan, tried in order.
static void laneRound(Polish& p, PolishLane& lane, PolishWorker& w) {
    double bestBefore = lane.bestScore;
    if (lane.restartFrom) {
        lane.home = *lane.restartFrom;
        lane.homeScore = lane.restartScore;
        lane.current = lane.home;
        evaluateCurrent(p, lane, w);
        lane.restartFrom = nullptr;
    }
    for (uint32_t e = 0; e < p.plan.roundExchanges; e++) descentStep(p, lane, w);
    // A descent still under way may already be past the lane's best.
    if (lane.score > lane.bestScore) {
        lane.bestScore = lane.score;
        lane.best = lane.current;
    }
    lane.staleRounds = lane.bestScore > bestBefore ? 0 : lane.staleRounds + 1;
}

// Every other lane starts from the best, the others from the next best
// placements of the final population with scores of their own.
static void startLanes(Polish& p, const Solution& best, const std::vector<PolishStart>& starts) {
    std::vector<PolishStart> others(starts);
    std::stable_sort(others.begin(), others.end(),
                     [](const PolishStart& x, const PolishStart& y) { return x.score > y.score; });
    std::vector<PolishStart> distinct;
    double last = best.score;
    for (const PolishStart& s : others) {
        if (s.score >= last || s.setup->size() != best.setup.size()) continue;
        distinct.push_back(s);
        last = s.score;
    }
    p.lanes.resize(p.plan.lanes);
    for (size_t l = 0; l < p.lanes.size(); l++) {
        PolishLane& lane = p.lanes[l];
        // One word of the main stream per lane: the search's draws are all
        // behind it.
        lane.engine.seed(randomEngine());
        size_t other = l / 2;
        bool fromOther = l % 2 == 1 && other < distinct.size();
        lane.current = fromOther ? *distinct[other].setup : best.setup;
        lane.score = fromOther ? distinct[other].score : best.score;
        lane.home = lane.best = lane.current;
        lane.homeScore = lane.bestScore = lane.score;
        if (!p.plan.plainScores) buildEvalCache(p.net, lane.current, lane.cache);
        // The first descent tries every entry.
        lane.queue.assign(p.size, 0);
        lane.queued.assign(p.size, 0);
        for (uint32_t x = 0; x < p.size; x++) queueEntry(lane, x);
        lane.entry = noEntry;
    }
}

// The lanes' best, in lane order, if better than best; lanes stuck behind
// it start again from it in the next round.
static void combineLanes(Polish& p, Solution& best) {
    for (const PolishLane& lane : p.lanes) {
        if (lane.bestScore > best.score) {
            best.score = lane.bestScore;
            best.setup = lane.best;
        }
    }
    for (PolishLane& lane : p.lanes) {
        if (lane.staleRounds >= restartAfter && lane.bestScore < best.score) {
            lane.restartFrom = &best.setup;
            lane.restartScore = best.score;
            lane.staleRounds = 0;
        }
    }
}

static void printRound(uint32_t round, uint32_t rounds, double score) {
    logStream() << "polish: " << round << "/" << rounds << "  best: " << formatScore(score)
                << std::endl;
}

Solution polishSolution(const Solution& best, const std::vector<PolishStart>& starts,
                        uint32_t rounds, const PolishPlan& plan) {
    Solution result = best;
    Polish p;
    p.plan = plan;
    p.n = static_cast<uint32_t>(std::min(sites.size(), best.setup.size()));
    p.size = static_cast<uint32_t>(best.setup.size());
    // Nothing to exchange (no placed entry, or no second entry): the
    // rounds pass without work.
    bool work = p.n > 0 && p.size > 1 && plan.lanes > 0;
    if (work) {
        p.net = evalNetwork(settingsWeights());
        startLanes(p, best, starts);
    }
    // scoreSetup's chain walk is shared: plain scores run on one thread.
    unsigned threads = plan.plainScores || !work
                           ? 1
                           : std::min<unsigned>(workerCount(settings.threads), plan.lanes);
    p.workers.reset(new PolishWorker[threads]);
    Polish* polish = &p;
    unsigned running = startPool(p.pool, threads, [polish](uint64_t job, unsigned worker) {
        laneRound(*polish, polish->lanes[job % polish->plan.lanes], polish->workers[worker]);
    });
    warnThreadShortfall(threads, running);
    for (uint32_t round = 1; round <= rounds; round++) {
        if (work) {
            publishJobs(p.pool, uint64_t(round) * plan.lanes);
            wakeWorkers(p.pool);
            finishJobs(p.pool);
            combineLanes(p, result);
        }
        printRound(round, rounds, result.score);
        if (stopRequested.load()) break;
    }
    stopPool(p.pool);
    return result;
}

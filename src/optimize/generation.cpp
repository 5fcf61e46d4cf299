// generation.cpp - drawing and scoring one generation of the fast search.
#include "optimize/generation.h"

#include <algorithm>
#include <cassert>

#include "inventory.h"
#include "options.h"
#include "sites.h"
#include "startup.h"

// Asking for more threads than this gains nothing (a generation has one
// job per parent) and could exhaust the system's threads.
static const unsigned maxWorkers = 512;

// Scores the offspring of parent k in drawing order; the first with the
// highest score above the parent's wins, and its evaluation is built for
// the next generation.
static void scoreParent(FastSearch& s, size_t k, unsigned worker) {
    const Member& parent = s.population[k];
    const OffspringBatch& batch = s.batches[k];
    WorkerMemory& wm = s.workers[worker];
    wm.child = parent.cache.setup;
    double best = parent.score;
    size_t bestOffspring = 0, begin = 0;
    bool improved = false;
    for (size_t o = 0; o < batch.ends.size(); o++) {
        size_t end = batch.ends[o];
        wm.touched.clear();
        for (size_t e = begin; e < end; e++) {
            const Exchange& x = batch.exchanges[e];
            std::swap(wm.child[x.first], wm.child[x.second]);
            wm.touched.push_back(x.first);
            wm.touched.push_back(x.second);
        }
        double score;
        if (scoreChild(s.net, parent.cache, wm.child, wm.touched, wm.scratch, score) &&
            score > best) {
            best = score;
            bestOffspring = o;
            improved = true;
        }
        for (size_t e = end; e > begin; e--) {
            const Exchange& x = batch.exchanges[e - 1];
            std::swap(wm.child[x.first], wm.child[x.second]);
        }
        begin = end;
    }
    ParentOutcome& outcome = s.outcomes[k];
    outcome.improved = improved;
    outcome.replaced = false;
    outcome.bestScore = best;
    if (improved) {
        size_t first = bestOffspring == 0 ? 0 : batch.ends[bestOffspring - 1];
        for (size_t e = first; e < batch.ends[bestOffspring]; e++)
            std::swap(wm.child[batch.exchanges[e].first], wm.child[batch.exchanges[e].second]);
        Member& winner = s.next[k];
        buildEvalCache(s.net, wm.child, winner.cache, wm.scratch);
        winner.score = best;
        winner.age = 0;
    }
    s.scoredIn[k].store(s.generation, std::memory_order_release);
}

static void drawOffspring(FastSearch& s, size_t k) {
    OffspringBatch& batch = s.batches[k];
    const Setup& setup = s.population[k].cache.setup;
    batch.exchanges.clear();
    batch.ends.clear();
    for (uint32_t o = 0; o < settings.offsprings; o++) {
        // As the plain search: an empty setup (no sites, no probes) is
        // not mutated, and fewer than two sites draw nothing.
        if (!setup.empty()) {
            assert(!setup.empty());
            assert(setup.size() >= sites.size());
            if (s.net.n >= 2) streamMutation(s.stream, s.net.n, s.rate, s.partners, batch.exchanges);
        }
        batch.ends.push_back(static_cast<uint32_t>(batch.exchanges.size()));
    }
}

static void newMember(FastSearch& s, Member& member) {
    buildEvalCache(s.net, streamRandomSetup(s.stream, s.inventoryList), member.cache, s.workers[0].scratch);
    member.score = member.cache.score;
    member.age = 0;
}

void startSearch(FastSearch& s) {
    s.net = evalNetwork();
    s.inventoryList = inventory;
    s.rate = rateTest(settings.mutation);
    streamFromEngine(s.stream, randomEngine, static_cast<uint32_t>(s.rate.below >> 32));
    if (s.net.n >= 2) s.partners = partnerDraws(s.net.n, inventory.size());
    size_t count = settings.population;
    s.population.resize(count);
    s.next.resize(count);
    s.batches.resize(count);
    s.outcomes.resize(count);
    s.scoredIn.reset(new std::atomic<uint32_t>[count]);
    for (size_t k = 0; k < count; k++) s.scoredIn[k].store(0);
    unsigned workers = std::min(workerCount(settings.threads), maxWorkers);
    s.workers.resize(workers);
    FastSearch* search = &s;
    startPool(s.pool, workers, [search](uint64_t job, unsigned worker) {
        scoreParent(*search, static_cast<size_t>(job - search->firstJob), worker);
    });
    for (size_t k = 0; k < count; k++) newMember(s, s.population[k]);
}

uint32_t runGeneration(FastSearch& s) {
    s.generation++;
    size_t count = s.population.size();
    wakeWorkers(s.pool);
    for (size_t k = 0; k < count; k++) {
        drawOffspring(s, k);
        publishJobs(s.pool, s.firstJob + k + 1);
        const Member& parent = s.population[k];
        if (settings.age <= 0 || parent.age + 1 <= settings.age) continue;
        // At the age limit: replaced unless an offspring beats it, and the
        // replacement's draws come before the next parent's.
        helpUntil(s.pool, [&] {
            return s.scoredIn[k].load(std::memory_order_acquire) == s.generation;
        });
        if (!s.outcomes[k].improved && parent.score == parent.score) {
            newMember(s, s.next[k]);
            s.outcomes[k].replaced = true;
        }
    }
    finishJobs(s.pool);
    uint32_t killed = 0;
    for (size_t k = 0; k < count; k++) {
        const ParentOutcome& outcome = s.outcomes[k];
        if (outcome.improved) continue;
        if (outcome.replaced) {
            killed++;
            continue;
        }
        Member& parent = s.population[k];
        int32_t age = parent.age;
        // A NaN score equals nothing, so it never ages (as the plain search).
        if (parent.score == parent.score && settings.age > 0) age = parent.age + 1;
        std::swap(s.next[k], parent);
        s.next[k].age = age;
    }
    std::swap(s.population, s.next);
    s.firstJob += count;
    return killed;
}

void endSearch(FastSearch& s) {
    stopPool(s.pool);
    streamToEngine(s.stream, randomEngine);
}

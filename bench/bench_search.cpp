// bench_search.cpp - the default search with the late-game example
// inventory, plain against fast, on one thread and on all hardware
// threads; scoreSetup and mutateSetup alone, plain against fast (and the
// fast scoring as the search asks for it); and the build and update of a
// parent's cache.
//
// The whole searches write their output into a string (and check that
// plain and fast wrote the same); only their time is reported.
#include <benchmark/benchmark.h>

#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "evaluate.h"
#include "inventory.h"
#include "links.h"
#include "optimize/fast/drawstream.h"
#include "optimize/fast/evalcache.h"
#include "optimize/fast/evaloffspring.h"
#include "optimize/hillclimb.h"
#include "optimize/fast/parallel.h"
#include "optimize/random.h"
#include "options.h"
#include "randomengine.h"
#include "sites.h"

static const uint32_t benchSeed = 1;

// The site table and inventory of examples/lategame-inventory.txt, read
// once (readInventory applies its site updates).
static void loadLateGame() {
    static bool loaded = false;
    if (loaded) return;
    std::streambuf* oldLog = std::clog.rdbuf(nullptr);
    sites = builtinSites();
    readInventory(VEINPLOT_SOURCE_DIR "/examples/lategame-inventory.txt");
    buildLinks();
    std::clog.rdbuf(oldLog);
    loaded = true;
}

// Runs one whole search with the default settings and returns its output.
static std::string runSearch(bool plain, uint32_t threads) {
    loadLateGame();
    settings = Settings();
    settings.threads = threads;
    randomEngine.seed(benchSeed);
    std::ostringstream out;
    std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* oldLog = std::clog.rdbuf(out.rdbuf());
    plain ? hillClimbPlain() : hillClimb();
    std::cout.rdbuf(oldOut);
    std::clog.rdbuf(oldLog);
    return out.str();
}

static std::string& plainOutput() {
    static std::string output;
    return output;
}

static void searchBenchmark(benchmark::State& state, bool plain, uint32_t threads) {
    std::string output;
    for (auto _ : state) output = runSearch(plain, threads);
    if (plain) plainOutput() = output;
    else if (!plainOutput().empty() && output != plainOutput())
        state.SkipWithError("the fast search wrote other output than the plain one");
    state.counters["threads"] = workerCount(threads);
}

static void BM_SearchPlain(benchmark::State& state) { searchBenchmark(state, true, 1); }
static void BM_SearchFast1Thread(benchmark::State& state) { searchBenchmark(state, false, 1); }
static void BM_SearchFastAllThreads(benchmark::State& state) { searchBenchmark(state, false, 0); }

// A parent as the search meets them late: improved by a long greedy climb.
static Setup climbedParent() {
    loadLateGame();
    settings = Settings();
    std::mt19937 gen(7);
    Setup setup = inventory;
    std::shuffle(setup.begin(), setup.end(), gen);
    double score = scoreSetup(setup);
    for (int s = 0; s < 20000; s++) {
        Setup trial = setup;
        std::swap(trial[gen() % sites.size()], trial[gen() % trial.size()]);
        double t = scoreSetup(trial);
        if (t > score) setup = trial, score = t;
    }
    return setup;
}

// Offspring of that parent with the default mutation rate, as exchanges.
struct Offspring {
    Setup parent;
    std::vector<std::vector<Exchange>> exchanges;
};

static const Offspring& offspring() {
    static Offspring o;
    if (!o.exchanges.empty()) return o;
    o.parent = climbedParent();
    DrawStream stream;
    streamFromEngine(stream, std::mt19937(benchSeed));
    RateTest test = rateTest(settings.mutation);
    std::vector<PartnerDraw> partners = partnerDraws(sites.size(), o.parent.size());
    for (int k = 0; k < 4096; k++) {
        std::vector<Exchange> x;
        streamMutation(stream, sites.size(), test, partners, x);
        o.exchanges.push_back(x);
    }
    return o;
}

static Setup childOf(const Offspring& o, size_t k) {
    Setup child = o.parent;
    for (const Exchange& x : o.exchanges[k]) std::swap(child[x.first], child[x.second]);
    return child;
}

static void BM_ScoreSetupPlain(benchmark::State& state) {
    const Offspring& o = offspring();
    std::vector<Setup> children;
    for (size_t k = 0; k < o.exchanges.size(); k++) children.push_back(childOf(o, k));
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scoreSetup(children[k]));
        k = (k + 1) % children.size();
    }
}

// Offspring scored from their parent's cache: exactly (scoreChild), or
// as the search asks, only whether they beat the parent (scoreChildAbove
// with the parent's score), which leaves most of them unscored.
static void fastScoring(benchmark::State& state, bool aboveParent) {
    const Offspring& o = offspring();
    EvalNetwork net = evalNetwork(settingsWeights());
    EvalCache cache;
    buildEvalCache(net, o.parent, cache);
    EvalScratch scratch;
    std::vector<Setup> children;
    std::vector<std::vector<uint32_t>> touched;
    for (size_t k = 0; k < o.exchanges.size(); k++) {
        children.push_back(childOf(o, k));
        touched.emplace_back();
        for (const Exchange& x : o.exchanges[k]) {
            touched.back().push_back(x.first);
            touched.back().push_back(x.second);
        }
    }
    size_t k = 0;
    for (auto _ : state) {
        double score = 0;
        if (aboveParent)
            benchmark::DoNotOptimize(scoreChildAbove(net, cache, children[k], touched[k], scratch,
                                                     cache.score, score));
        else benchmark::DoNotOptimize(scoreChild(net, cache, children[k], touched[k], scratch, score));
        benchmark::DoNotOptimize(score);
        k = (k + 1) % children.size();
    }
    // How often the cheap path had to redo a running sum, or gave way to
    // the plain evaluation, and how often an offspring was left unscored.
    double n = static_cast<double>(state.iterations());
    state.counters["redone"] = (scratch.redone[0] + scratch.redone[1] + scratch.redone[2]) / n;
    state.counters["plain"] = scratch.plainScored / n;
    state.counters["unscored"] = scratch.pruned / n;
}

static void BM_ScoreSetupFast(benchmark::State& state) { fastScoring(state, false); }
static void BM_ScoreSetupFastAboveParent(benchmark::State& state) { fastScoring(state, true); }

// Building the cache of a new member: once per improved or replaced one.
static void BM_BuildEvalCache(benchmark::State& state) {
    const Offspring& o = offspring();
    EvalNetwork net = evalNetwork(settingsWeights());
    EvalCache cache;
    EvalScratch scratch;
    for (auto _ : state) {
        buildEvalCache(net, o.parent, cache, scratch);
        benchmark::DoNotOptimize(cache.score);
    }
}

// Updating a parent's cache to that of one of its offspring, as the
// search does for an improved member, along a line of setups each an
// offspring of the one before: the terms and roundings vary from one
// update to the next as they do between the search's parents.
static void BM_UpdateEvalCache(benchmark::State& state) {
    const Offspring& o = offspring();
    EvalNetwork net = evalNetwork(settingsWeights());
    std::vector<Setup> line = {o.parent};
    for (size_t k = 0; k < o.exchanges.size(); k++) {
        Setup next = line.back();
        for (const Exchange& x : o.exchanges[k]) std::swap(next[x.first], next[x.second]);
        line.push_back(next);
    }
    EvalCache cache;
    EvalScratch scratch;
    buildEvalCache(net, line[0], cache, scratch);
    size_t k = 0;
    for (auto _ : state) {
        k = (k + 1) % line.size();
        updateEvalCache(net, line[k], cache, scratch);
        benchmark::DoNotOptimize(cache.score);
    }
    state.counters["updated"] = static_cast<double>(scratch.updated) / state.iterations();
}

static void BM_MutateSetupPlain(benchmark::State& state) {
    const Offspring& o = offspring();
    randomEngine.seed(benchSeed);
    Setup setup = o.parent;
    for (auto _ : state) {
        mutateSetup(setup, settings.mutation);
        benchmark::DoNotOptimize(setup.data());
    }
}

static void BM_MutateSetupFast(benchmark::State& state) {
    const Offspring& o = offspring();
    RateTest test = rateTest(settings.mutation);
    DrawStream stream;
    streamFromEngine(stream, std::mt19937(benchSeed), static_cast<uint32_t>(test.below >> 32));
    std::vector<PartnerDraw> partners = partnerDraws(sites.size(), o.parent.size());
    Setup setup = o.parent;
    std::vector<Exchange> x;
    for (auto _ : state) {
        x.clear();
        streamMutation(stream, sites.size(), test, partners, x);
        for (const Exchange& e : x) std::swap(setup[e.first], setup[e.second]);
        benchmark::DoNotOptimize(setup.data());
    }
}

BENCHMARK(BM_ScoreSetupPlain);
BENCHMARK(BM_ScoreSetupFast);
BENCHMARK(BM_ScoreSetupFastAboveParent);
BENCHMARK(BM_BuildEvalCache);
BENCHMARK(BM_UpdateEvalCache);
BENCHMARK(BM_MutateSetupPlain);
BENCHMARK(BM_MutateSetupFast);
BENCHMARK(BM_SearchPlain)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SearchFast1Thread)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SearchFastAllThreads)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();

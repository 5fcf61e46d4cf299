// hillclimb.cpp - the hill-climbing search.
//
// Each member of a fixed-size population tries a number of mutated
// offspring per generation and takes the first best one that scores
// strictly higher; members stuck for longer than the age limit are
// replaced by fresh random placements.
//
// hillClimbPlain is the straightforward search on the plain draws and
// evaluation, the reference; hillClimb runs the fast path of
// optimize/fast/, which must match it byte for byte.
#include "optimize/hillclimb.h"

#include <algorithm>
#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "evaluate.h"
#include "inventory.h"
#include "optimize/climbloop.h"
#include "optimize/fast/fastpath.h"
#include "optimize/random.h"
#include "options.h"
#include "platform.h"
#include "report.h"
#include "sites.h"
#include "stopflag.h"
#include "streams.h"

std::string formatScore(double score) {
    std::ostringstream text;
    text << std::setprecision(9) << score;
    return text.str();
}

void printSearchHeader() {
    std::ostream& log = logStream();
    log << "Starting Hill Climbing with parameters:\n"
        << "  storage weight   = " << std::setw(6) << settings.storageWeight << "\n"
        << "  revenue weight   = " << std::setw(6) << settings.revenueWeight << "\n"
        << "  production weight= " << std::setw(6) << settings.productionWeight << "\n"
        << "  iterations=" << settings.iterations << "  offsprings=" << settings.offsprings
        << "  mutation=" << settings.mutation << "  age=" << settings.age
        << "  population=" << settings.population << std::endl;
}

void printProgress(uint32_t i, const Solution& best, const Solution& worst, uint32_t killed) {
    logStream() << "iteration: " << i << "/" << settings.iterations
                << "  best: " << formatScore(best.score)
                << "  worst: " << formatScore(worst.score) << "  killed: " << killed
                << std::endl;
}

static Solution randomSolution() {
    Solution s;
    s.setup = randomSetup();
    s.score = scoreSetup(s.setup);
    return s;
}

static bool samePlacement(const Setup& a, const Setup& b) {
    return std::equal(a.begin(), a.begin() + sites.size(), b.begin());
}

// The best of S's offspring if one beats S, else S aged by one (and
// replaced by a random solution past the age limit).
static Solution climb(const Solution& s, uint32_t& killed) {
    Solution c = s;
    for (uint32_t o = 0; o < settings.offsprings; o++) {
        Solution t = s;
        t.age = 0;
        // An empty setup (no sites, no probes) has nothing to exchange.
        if (!t.setup.empty()) mutateSetup(t.setup, settings.mutation);
        if (samePlacement(t.setup, s.setup)) continue;
        t.score = scoreSetup(t.setup);
        if (t.score > c.score) c = std::move(t);
    }
    if (c.score == s.score && settings.age > 0) {
        c.age = s.age + 1;
        if (c.age > settings.age) {
            c = randomSolution();
            killed++;
        }
    }
    return c;
}

void printClosingReport(const Solution& best) {
    if (stopRequested.load()) logStream() << "\nOptimization stopped before completion.\n";
    printProbeConfiguration(best.setup);
    printEstimatedOutput(best.setup);
    std::cout << "# Best score: " << formatScore(best.score) << std::endl;
}

static Solution copyOf(const Solution& s) { return s; }

uint64_t populationBytes(uint64_t population, uint64_t probes) {
    const uint64_t allocatorHeader = 16;
    uint64_t setup = probes * sizeof(ProbeKind) + allocatorHeader;
    return population * (memberRecordBytes + 2 * setup);
}

static uint64_t megabytes(uint64_t bytes, bool roundUp) {
    return bytes / 1000000 + (roundUp && bytes % 1000000 != 0 ? 1 : 0);
}

void checkPopulation(uint64_t available) {
    if (settings.population == 0)
        throw std::runtime_error("the population must hold at least one solution");
    uint64_t needed = populationBytes(settings.population, inventory.size());
    if (needed > available)
        throw std::runtime_error("--population " + std::to_string(settings.population) +
                                 " needs about " + std::to_string(megabytes(needed, true)) +
                                 " MB of memory, more than the " +
                                 std::to_string(megabytes(available, false)) + " MB available");
}

Solution hillClimbPlain() {
    checkPopulation(memoryAvailable());
    printSearchHeader();
    std::vector<Solution> population, next;
    population.reserve(settings.population);
    for (uint32_t k = 0; k < settings.population; k++) population.push_back(randomSolution());
    std::function<uint32_t()> nextGeneration = [&population, &next] {
        uint32_t killed = 0;
        next.clear();
        for (const Solution& s : population) next.push_back(climb(s, killed));
        std::swap(population, next);
        return killed;
    };
    Solution bestEver = runGenerations(population, nextGeneration, copyOf);
    printClosingReport(bestEver);
    return bestEver;
}

Solution hillClimb() {
    checkPopulation(memoryAvailable());
    // The fast path: the same output as hillClimbPlain(), in a fraction of
    // the time (see optimize/fast/fastpath.h).
    return hillClimbFast();
}

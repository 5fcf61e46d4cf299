// hillclimb.cpp - the hill-climbing search.
//
// Each member of a fixed-size population tries a number of mutated
// offspring per generation and takes the first best one that scores
// strictly higher; members stuck for longer than the age limit are
// replaced by fresh random placements.
//
// hillClimb runs the fast search of generation.h; hillClimbPlain is the
// straightforward search on the plain draws and evaluation, kept as the
// reference the fast one must match byte for byte.
#include "optimize/hillclimb.h"

#include <algorithm>
#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "evaluate.h"
#include "optimize/generation.h"
#include "optimize/polish.h"
#include "optimize/random.h"
#include "options.h"
#include "report.h"
#include "sites.h"
#include "startup.h"
#include "streams.h"

std::string formatScore(double score) {
    std::ostringstream text;
    text << std::setprecision(9) << score;
    return text.str();
}

static void printHeader() {
    std::ostream& log = logStream();
    log << "Starting Hill Climbing with parameters:\n"
        << "  storage weight   = " << std::setw(6) << settings.storageWeight << "\n"
        << "  revenue weight   = " << std::setw(6) << settings.revenueWeight << "\n"
        << "  production weight= " << std::setw(6) << settings.productionWeight << "\n"
        << "  iterations=" << settings.iterations << "  offsprings=" << settings.offsprings
        << "  mutation=" << settings.mutation << "  age=" << settings.age
        << "  population=" << settings.population << std::endl;
}

static void printProgress(uint32_t i, const Solution& best, const Solution& worst,
                          uint32_t killed) {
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

// Position of the last solution with the highest score, and of the first
// with the lowest.
template <class Member>
static size_t bestPosition(const std::vector<Member>& generation) {
    size_t best = 0;
    for (size_t k = 1; k < generation.size(); k++)
        if (generation[k].score >= generation[best].score) best = k;
    return best;
}

template <class Member>
static size_t worstPosition(const std::vector<Member>& generation) {
    size_t worst = 0;
    for (size_t k = 1; k < generation.size(); k++)
        if (generation[k].score < generation[worst].score) worst = k;
    return worst;
}

static void printClosingReport(const Solution& best) {
    if (stopRequested.load()) logStream() << "\nOptimization stopped before completion.\n";
    printProbeConfiguration(best.setup);
    printEstimatedOutput(best.setup);
    std::cout << "# Best score: " << formatScore(best.score) << std::endl;
}

static Solution solutionOf(const Solution& s) { return s; }

static Solution solutionOf(const Member& member) {
    Solution s;
    s.score = member.score;
    s.age = member.age;
    s.setup = member.setup;
    return s;
}

// The generation loop of both searches: a progress line for the
// generation before, one more generation (nextGeneration updates
// population and returns the number of members it replaced), the
// generation's best and worst. Returns the best solution ever seen, or
// the best of the initial population when no generation ran.
template <class Member>
static Solution runGenerations(const std::vector<Member>& population,
                               const std::function<uint32_t()>& nextGeneration) {
    Solution best, worst, bestEver;
    bool generationDone = false;
    uint32_t i = 0, killed = 0;
    while (settings.iterations > 0 && !stopRequested.load()) {
        i++;
        printProgress(i, best, worst, killed);
        killed = nextGeneration();
        worst = solutionOf(population[worstPosition(population)]);
        best = solutionOf(population[bestPosition(population)]);
        // The first generation's best is taken whatever its score, so a
        // search whose scores are all negative still reports a placement.
        if (!generationDone || best.score > bestEver.score) bestEver = best;
        generationDone = true;
        if (i >= settings.iterations) break;
    }
    if (!generationDone) bestEver = solutionOf(population[bestPosition(population)]);
    return bestEver;
}

void hillClimbPlain() {
    if (settings.population == 0)
        throw std::runtime_error("the population must hold at least one solution");
    printHeader();
    std::vector<Solution> population, next;
    population.reserve(settings.population);
    for (uint32_t k = 0; k < settings.population; k++) population.push_back(randomSolution());
    Solution bestEver = runGenerations(population, [&population, &next] {
        uint32_t killed = 0;
        next.clear();
        for (const Solution& s : population) next.push_back(climb(s, killed));
        std::swap(population, next);
        return killed;
    });
    printClosingReport(bestEver);
}

void hillClimb() {
    if (settings.population == 0)
        throw std::runtime_error("the population must hold at least one solution");
    printHeader();
    FastSearch search;
    startSearch(search);
    Solution bestEver = runGenerations(search.population, [&search] { return runGeneration(search); });
    endSearch(search);
    // An interrupt during the search skips the polish.
    if (settings.polish > 0 && !stopRequested.load()) {
        std::vector<const Setup*> starts;
        for (const Member& m : search.population) starts.push_back(&m.setup);
        bestEver = polishSolution(bestEver, starts, settings.polish);
    }
    printClosingReport(bestEver);
}

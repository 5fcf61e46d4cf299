// evalcache.h - the evaluation of placements for the search: a parent's
// per-site values and running totals kept in a cache, and offspring
// scored from it by recomputing only the sites their exchanges reach.
//
// Every result equals scoreSetup (evaluate.h) bit for bit; evaluate.cpp
// stays the reference.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate.h"
#include "setup.h"

// The site table as the evaluation reads it: neighbours in one array,
// rates by position. Built from sites after buildLinks.
struct EvalNetwork {
    int n = 0;
    std::vector<uint32_t> firstNeighbor;  // n + 1 offsets into neighbor
    std::vector<uint16_t> neighbor;
    std::vector<int32_t> productionRate;
    std::vector<int32_t> revenueBase;   // revenue rate
    std::vector<int32_t> researchBase;  // revenue rate + 1000 * sightseeing, wrapped
};
EvalNetwork evalNetwork();

// What one site adds to one running total t (an integer): the plain code
// computes int(t + p) in long double. For 0 <= p and t + p < 2^31 that
// is t + whole, plus one exactly when t + whole >= roundUpFrom: the sum
// then lies so close below the next integer that rounding to 64 bits
// reaches it. roundUpFrom is a power of two, or 2^31 for never.
struct SiteTerm {
    int32_t whole;
    uint32_t roundUpFrom;
};
const uint32_t neverRoundsUp = 0x80000000u;

// The term of a site value p; false when p is negative or 2^30 or more,
// where the plain code's conversions are left to the exact path.
bool siteTerm(long double p, SiteTerm& term);

inline int32_t addTerm(int32_t total, const SiteTerm& term) {
    int32_t sum = total + term.whole;
    return sum + (static_cast<uint32_t>(sum) >= term.roundUpFrom ? 1 : 0);
}

const int totalCount = 3;  // miranium, revenue, storage, in that order

// The evaluation of one parent setup.
struct EvalCache {
    Setup setup;
    bool fast = false;  // false: every value goes through the exact path
    double score = 0;
    std::vector<int32_t> chain;      // chain size (Mining, Research, Storage)
    std::vector<double> boost;       // boostFactor
    std::vector<double> factor[totalCount];  // production, revenue factor, storage
    std::vector<SiteTerm> term[totalCount];
    // running[t][i]: total t before site i; running[t][n] is the total.
    std::vector<int32_t> running[totalCount];
    // The least change of the total before a site, at or after i, that
    // makes a later site round the other way: up (a rise) or down (a fall).
    std::vector<int32_t> riseSlack[totalCount], fallSlack[totalCount];
};

void buildEvalCache(const EvalNetwork& net, const Setup& setup, EvalCache& cache);

// A site of an offspring whose value changed for the totals in mask.
struct SiteChange {
    int site;
    unsigned mask;
    SiteTerm term[totalCount];
};

// Reusable working memory of one thread's evaluations. The marks hold the
// stamp of the evaluation that set them, so nothing is cleared per call.
struct EvalScratch {
    uint32_t stamp = 0;
    std::vector<uint32_t> inChanged, inReached, chainSeen, boostSeen;
    std::vector<int32_t> newChain;
    std::vector<double> newBoost;
    std::vector<int> changedKind, boostChanged, reached, queue;
    std::vector<SiteChange> changes;
    // How often a total was redone from a changed site on, and how often
    // the exact path scored a whole offspring: for tests and benchmarks.
    uint64_t redone[totalCount] = {0, 0, 0};
    uint64_t exact = 0;
};

// The score of child, a copy of cache.setup with exchanges applied at
// the positions in touched (entries of several exchanges, any order,
// repeats allowed). Returns false, scoring nothing, when the child holds
// the same probes on every site as the parent.
bool scoreChild(const EvalNetwork& net, const EvalCache& cache, const Setup& child,
                const std::vector<uint32_t>& touched, EvalScratch& scratch, double& score);

// The plain evaluation without its shared walk state, safe on any thread.
OutputTotals exactTotals(const EvalNetwork& net, const Setup& setup,
                         std::vector<int32_t>& chainWork);
double exactScore(const EvalNetwork& net, const Setup& setup);

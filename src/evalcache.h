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
#include "siteset.h"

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

// The terms of a site of some kind, not a Duplicator, whose neighbours
// boost nothing (B(i) = 1, so its factors are the kind's bases, the
// boosted one times the chain bonus): base[t] for each total the chain
// bonus does not multiply, bonus[c] for the one it does, with the bonus
// of class c. whole < 0: the value leaves the range SiteTerm covers.
// Most offspring sites have B(i) = 1, and these tables spare them the
// term memo.
struct KindTerms {
    SiteTerm base[totalCount];
    SiteTerm bonus[4];
};

// The site table as the evaluation reads it: neighbours in one array,
// rates by position. Built from sites after buildLinks.
struct EvalNetwork {
    int n = 0;
    std::vector<uint32_t> firstNeighbor;  // n + 1 offsets into neighbor
    std::vector<uint16_t> neighbor;
    std::vector<int32_t> productionRate;
    std::vector<int32_t> revenueBase;   // revenue rate
    std::vector<int32_t> researchBase;  // revenue rate + 1000 * sightseeing, wrapped
    std::vector<SiteSet> near;          // neighbours of each site
    // kindTerms[probeKindCount * i + k]: the terms of site i holding kind
    // k when B(i) is 1 (see KindTerms); none for Duplicators.
    std::vector<KindTerms> kindTerms;
};
EvalNetwork evalNetwork();

// What a site leaving its chain does to the rest of the chain, when no
// other site of the chain changes kind and no site next to the chain takes
// the chain's kind: the rest then splits into the chains through the
// site's neighbours on it, and only their sizes are new. Kept per site so
// an offspring needs no walk for it, nor for a site of D that joins the
// chain (see findReached).
struct ChainLeave {
    SiteSet rest;         // the other sites of the chain
    SiteSet around;       // the sites next to the chain, outside it
    SiteSet moved;        // sites of rest whose chain's bonus class changes
    SiteSet classBit[2];  // their new class, bit b of it in classBit[b]
};

// The evaluation of one parent setup.
struct EvalCache {
    Setup setup;
    bool fast = false;  // false: every value goes through the exact path
    double score = 0;
    std::vector<int32_t> chain;      // chain size of every site
    SiteSet kindSites[probeKindCount];
    SiteSet bonusSites[4];           // sites by chain bonus: 1.0, 1.3, 1.5, 1.8
    SiteSet chainKindSites;          // sites of kinds that take a chain bonus
    // Sites of kinds that take a chain bonus on chains of more than one
    // site (a site leaving a chain of one leaves nothing behind). leave[i]
    // is kept for every site of a kind that takes a chain bonus (a chain
    // of one: no rest, its neighbours around); the other sites' is stale.
    SiteSet linkedSites;
    std::vector<ChainLeave> leave;
    std::vector<double> boost;       // boostFactor
    std::vector<double> boostIn;     // B(i): product of the neighbours' boostFactors
    std::vector<double> factor[totalCount];  // production, revenue factor, storage
    std::vector<SiteTerm> term[totalCount];
    // byBonus[4 * i + c]: the term of the total site i's chain bonus
    // multiplies, had its chain the bonus of class c (same kind and B(i)).
    std::vector<SiteTerm> byBonus;
    // running[t][i]: total t before site i; running[t][n] is the total.
    std::vector<int32_t> running[totalCount];
    // wholeBefore[t][i]: the whole parts of the terms before site i.
    std::vector<int32_t> wholeBefore[totalCount];
    // Sites that may round up, in order, and for each i the index of the
    // first of them at or after i.
    std::vector<int16_t> mayRound[totalCount], nextMayRound[totalCount];
    // The least change of the total before a site, at or after i, that
    // makes a later site round the other way: up (a rise) or down (a fall).
    std::vector<int32_t> riseSlack[totalCount], fallSlack[totalCount];
};

struct EvalScratch;
void buildEvalCache(const EvalNetwork& net, const Setup& setup, EvalCache& cache,
                    EvalScratch& scratch);
void buildEvalCache(const EvalNetwork& net, const Setup& setup, EvalCache& cache);

// A remembered SiteTerm: site values repeat (a kind, bonus and boost on
// a rate), and siteTerm costs more than looking one up.
struct TermMemo {
    uint64_t factorBits;
    int32_t base;
    int32_t total;  // -1: empty
    SiteTerm term;
};
const size_t termMemoSize = 1024;

// Reusable working memory of one thread's evaluations.
struct EvalScratch {
    SiteSet added[probeKindCount];  // sites of D by their new kind
    // boostFactors that changed: the sites, and their new factors by site.
    SiteSet boosted;
    std::vector<double> newBoost;
    SiteSet reboosted;             // sites whose B(i) may differ
    SiteSet rechained;             // sites whose chain bonus differs
    // The new bonus classes of the sites in rechained, bit b of the class
    // in newClassBit[b].
    SiteSet newClassBit[2];
    SiteSet duplicators;           // the offspring's Duplicators
    std::vector<TermMemo> memo;
    // How often a total was redone from a changed site on, and how often
    // the exact path scored a whole offspring: for tests and benchmarks.
    uint64_t redone[totalCount] = {0, 0, 0};
    uint64_t exact = 0;
    uint64_t pruned = 0;  // offspring scoreChildAbove left unscored
    // The sites whose term for total t changed, and their terms by site.
    // Kept as a set rather than a list in site order, so the sites can be
    // handled by class (see findChanges).
    SiteSet termChanged[totalCount];
    SiteTerm newTerm[totalCount][maxSetSites];
};

// The score of child, a copy of cache.setup with exchanges applied at
// the positions in touched (entries of several exchanges, any order,
// repeats allowed). Returns false, scoring nothing, when the child holds
// the same probes on every site as the parent.
bool scoreChild(const EvalNetwork& net, const EvalCache& cache, const Setup& child,
                const std::vector<uint32_t>& touched, EvalScratch& scratch, double& score);

enum ChildResult { childSame, childScored, childAtMost };

// As scoreChild, but an offspring whose score is certainly at most
// threshold may be left unscored (childAtMost). The search only asks
// whether an offspring beats the best so far, so such an offspring could
// never be taken; skipping its exact totals saves the redo of the
// running sums (see evaloffspring.cpp).
ChildResult scoreChildAbove(const EvalNetwork& net, const EvalCache& cache, const Setup& child,
                            const std::vector<uint32_t>& touched, EvalScratch& scratch,
                            double threshold, double& score);

// The plain evaluation without its shared walk state, safe on any thread.
OutputTotals exactTotals(const EvalNetwork& net, const Setup& setup,
                         std::vector<int32_t>& chainWork);
double exactScore(const EvalNetwork& net, const Setup& setup);

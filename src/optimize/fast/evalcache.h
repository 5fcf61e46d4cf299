// evalcache.h - the evaluation of placements for the search: a parent's
// per-site values and running totals kept in a cache (built, or updated
// from another setup's), from which evaloffspring.h scores offspring by
// recomputing only the sites their exchanges reach.
//
// Every result equals scoreSetup (evaluate.h) bit for bit; evaluate.cpp
// stays the reference, and a setup whose values leave the range the
// cache's terms cover is scored by it.
//
// In reading order:
//   EvalNetwork, evalNetwork   the site table and weights as read here
//   ShiftSite, ChainLeave      per-site records of a parent's cache
//   EvalCache                  the evaluation of one parent
//   buildEvalCache, updateEvalCache
//   TermMemo, EvalScratch      one thread's working memory
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate.h"
#include "optimize/fast/siteset.h"
#include "optimize/fast/siteterm.h"
#include "setup.h"

// [SECTION] The network

// B(i) is a product of boostFactors 1.0, 1.5 and 2.0 (a Duplicator's is
// itself such a product), so it is 1.5^a * 2^b, exact in a double in any
// order of the multiplications. Sites with a < boostAs and b < boostBs
// (on the late-game example, all but about one lookup in ten thousand)
// take their boosted term from the network's tables by slot
// boostBs * a + b.
const int boostAs = 4, boostBs = 6, boostSlots = boostAs * boostBs;

// The terms of a site of some kind, not a Duplicator: base[t] for each
// total the chain bonus does not multiply (the kind's bases whatever B(i)
// is), and for the one it does, if any, the terms for each slot of B(i)
// and chain bonus class c at boostTerms[boostRow + 4 * slot + c]. Sites
// of one kind and rate share their rows. whole < 0: the value leaves the
// range SiteTerm covers. These tables spare most offspring sites the term
// memo and its branch on B(i) being 1.
struct KindTerms {
    SiteTerm base[totalCount];
    // For a kind without a chain bonus, a row of terms 0 that the scoring
    // of a new kind reads for none of the totals: no branch on the kind.
    int32_t boostRow;
};

// The site table as the evaluation reads it: neighbours in one array,
// rates by position. Built from sites after buildLinks.
struct EvalNetwork {
    ScoreWeights weights;
    // The weights by total (production, revenue, storage).
    float weightOf[totalCount] = {0, 0, 0};
    int n = 0;
    std::vector<uint32_t> firstNeighbor;  // n + 1 offsets into neighbor
    std::vector<uint16_t> neighbor;
    std::vector<int32_t> productionRate;
    std::vector<int32_t> revenueBase;   // revenue rate
    std::vector<int32_t> researchBase;  // revenue rate + 1000 * sightseeing, wrapped
    std::vector<SiteSet> near;          // neighbours of each site
    // The neighbours again, maxDegree per site, padded with the site
    // itself: loops over them run a fixed count (see productBoostIn).
    int maxDegree = 0;
    std::vector<uint16_t> paddedNeighbor;
    // kindTerms[n * k + i]: the terms of site i holding kind k (see
    // KindTerms); none for Duplicators. By kind first, so the few kinds an
    // inventory holds lie together in the cache.
    std::vector<KindTerms> kindTerms;
    std::vector<SiteTerm> boostTerms;  // rows of 4 * boostSlots terms
    // Whether every product of boostFactors is exact and each site lists
    // a neighbour at most once (see exactBoostQuotients), so that an
    // offspring's B(i) can be had from the parent's by exact quotients.
    bool boostQuotients = false;
};
EvalNetwork evalNetwork(const ScoreWeights& weights);

// [SECTION] A parent's cache

// For a change at site i of total t: the parent's running total before
// and after i, and the shifts of the total after i that leave every later
// unchanged site rounding as in the parent. Those are the shifts s with
// -fall < s < rise, where rise and fall (both at least 1) are the least
// rise and fall of the total before a later site that make it round the
// other way; as one unsigned test, s + fallBelow < range with fallBelow =
// fall - 1 and range = rise + fall - 1. One record per site: a change
// reads one line instead of four.
struct ShiftSite {
    int32_t before, after;
    uint32_t fallBelow, range;
};

// What a site leaving its chain does to the rest of the chain, when no
// other site of the chain changes kind and no site next to the chain takes
// the chain's kind: the rest then splits into the chains through the
// site's neighbours on it, and only their sizes are new. Kept per site so
// an offspring needs no walk for it, nor for a site of D that joins the
// chain (see findReached). Aligned to 32 bytes, so rest and around, which
// the bound before the chains reads, always lie in one cache line (at 80
// bytes a record, one in four straddled two): 400 iterations, one thread,
// best of 10 alternated, 2.29 against 2.21 s.
struct alignas(32) ChainLeave {
    SiteSet rest;         // the other sites of the chain
    SiteSet around;       // the sites next to the chain, outside it
    SiteSet moved;        // sites of rest whose chain's bonus class changes
    SiteSet classBit[2];  // their new class, bit b of it in classBit[b]
};

// The evaluation of one parent setup.
struct EvalCache {
    Setup setup;
    // Whether the sites fit a SiteSet and every term and total lies in the
    // range SiteTerm covers: then what follows holds and offspring are
    // scored from it; otherwise setup and score alone, and every offspring
    // goes to the plain evaluation.
    bool termsHold = false;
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
    std::vector<int8_t> boostInSlot; // boostSlot of B(i), -1 for none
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
    // What the shift of total t past a change at site i is checked with.
    std::vector<ShiftSite> shiftAt[totalCount];
};

// [SECTION] Building and updating a cache

// Asks the processor to bring the cache's tables into its second-level
// cache ahead of scoring offspring from it.
void prefetchEvalCache(const EvalCache& cache);

struct EvalScratch;
void buildEvalCache(const EvalNetwork& net, const Setup& setup, EvalCache& cache,
                    EvalScratch& scratch);
void buildEvalCache(const EvalNetwork& net, const Setup& setup, EvalCache& cache);

// Makes cache, built for another setup of the same inventory and network,
// the cache of setup, as buildEvalCache would leave it. A member that
// improved differs from its old setup, whose cache it still holds, in the
// few sites of one offspring's exchanges: redoing only what they reach
// is cheaper than building anew. Setups with more sites changed than
// maxUpdateSites are built anew (with --mutation 0.1, about 20 sites an
// offspring, 16, 48 and 128 gave the same search times).
void updateEvalCache(const EvalNetwork& net, const Setup& setup, EvalCache& cache,
                     EvalScratch& scratch);
const int maxUpdateSites = 16;

// [SECTION] Working memory

// A remembered SiteTerm: site values repeat (a kind, bonus and boost on
// a rate), and siteTerm costs more than looking one up.
struct TermMemo {
    uint64_t factorBits;
    int32_t base;
    int32_t total;  // -1: empty
    SiteTerm term;
};
// 4096 entries (96 KB): with 1024, more lookups missed and went to
// siteTerm, and the one-thread search ran 1.5% slower; 8192 and 16384
// entries gained nothing more.
const int termMemoBits = 12;
const size_t termMemoSize = size_t(1) << termMemoBits;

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
    ChainWork plainWork;  // for the setups left to the plain evaluation
    // The sites whose term for total t changed, and their terms by site.
    // Kept as a set rather than a list in site order, so the sites can be
    // handled by class (see findChanges). A site where any total's term
    // changed has newTerm set for every total (the parent's where it did
    // not change).
    SiteSet termChanged[totalCount];
    SiteTerm newTerm[totalCount][maxSetSites];
    // For tests and benchmarks: how often a total was redone from a changed
    // site on, how often the plain evaluation scored a whole offspring,
    // how many offspring scoreChildAbove left unscored, and how many
    // caches updateEvalCache updated rather than built.
    uint64_t redone[totalCount] = {0, 0, 0};
    uint64_t plainScored = 0;
    uint64_t pruned = 0;
    uint64_t updated = 0;
};

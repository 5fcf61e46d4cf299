// evaluate.h - what a placement yields: Miranium production, revenue and
// storage of the whole network, and the weighted score the search
// maximises.
//
// These are the plain forms, the reference every faster evaluation must
// match bit for bit: every call walks the chains and products afresh,
// reading sites and probeFactors directly.
//
// Steps of a score, in the order they are defined in evaluate.cpp:
//   chainSize, chainBonus     the chain of equal probes through a site
//   boostFactor, neighborBoost  B(i), the product of the neighbours' boosts
//   productionFactor, revenueFactor, siteStorage  a site's factors
//   siteProduction, siteRevenue  the last multiplication, in long double
//   outputTotals              the running totals, truncated after each site
//   weightedScore, scoreSetup the weighted sum of the totals
//
// The chain walk needs working memory (ChainWork). The forms without it
// share mainChainWork, so two of them must not run at once; a thread of
// its own passes its own ChainWork and the weights it was given.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "setup.h"

struct OutputTotals {
    int32_t miranium = 0;
    int32_t revenue = 0;
    int32_t storage = 6000;
};

// The weights of the three totals in a score.
struct ScoreWeights {
    float storage = 1000;
    float revenue = 10;
    float production = 1;
};

// The chain walk's visited marks (one per setup entry) and queue; kept
// for the whole run, so an evaluation allocates nothing once they grew.
struct ChainWork {
    std::vector<char> visited;
    std::deque<int> queue;
};
// The one the forms without a ChainWork of their own share.
extern ChainWork mainChainWork;

// Number of sites reached from site over links whose sites all hold the
// same kind as site (the site itself included).
int chainSize(int site, const Setup& setup, ChainWork& work = mainChainWork);
// 1.0, 1.3, 1.5 or 1.8 by chain size; 1.0 for Boosters and Duplicators.
double chainBonus(int site, const Setup& setup, ChainWork& work = mainChainWork);
// The factor this site applies to the boosted output of each neighbour.
double boostFactor(int site, const Setup& setup);
// Product of the neighbours' boost factors, in neighbour order.
double neighborBoost(int site, const Setup& setup);
double productionFactor(int site, const Setup& setup, ChainWork& work = mainChainWork);
double revenueFactor(int site, const Setup& setup, ChainWork& work = mainChainWork);
long double siteProduction(int site, const Setup& setup, ChainWork& work = mainChainWork);
long double siteRevenue(int site, const Setup& setup, ChainWork& work = mainChainWork);
double siteStorage(int site, const Setup& setup, ChainWork& work = mainChainWork);

// A running total after one more site, truncated toward zero. Only a
// hostile sightseeing count can push a sum outside the 32-bit range; it
// then gives INT32_MIN, as the processor's conversion does, rather than
// being undefined.
inline int32_t truncateTotal(long double sum) {
    if (!(sum > -2147483649.0L && sum < 2147483648.0L)) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

OutputTotals outputTotals(const Setup& setup, ChainWork& work = mainChainWork);
// storage * storage weight + revenue * revenue weight + miranium *
// production weight, summed in long double.
double weightedScore(const OutputTotals& totals, const ScoreWeights& weights);

// [SECTION] The forms the program calls, on the command line's weights

// The weights of settings.
ScoreWeights settingsWeights();
double weightedScore(const OutputTotals& totals);
// weightedScore(outputTotals(setup)) on mainChainWork.
double scoreSetup(const Setup& setup);

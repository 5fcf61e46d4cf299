// evaluate.h - what a placement yields: Miranium production, revenue and
// storage of the whole network, and the weighted score the search
// maximises.
//
// These are the plain forms: every call walks the chains and products
// afresh. They read sites, probeFactors and settings directly.
#pragma once

#include <cstdint>

#include "setup.h"

struct OutputTotals {
    int32_t miranium = 0;
    int32_t revenue = 0;
    int32_t storage = 6000;
};

// Number of sites reached from site over links whose sites all hold the
// same kind as site (the site itself included).
int chainSize(int site, const Setup& setup);
// 1.0, 1.3, 1.5 or 1.8 by chain size; 1.0 for Boosters and Duplicators.
double chainBonus(int site, const Setup& setup);
// The factor this site applies to the boosted output of each neighbour.
double boostFactor(int site, const Setup& setup);
// Product of the neighbours' boost factors, in neighbour order.
double neighborBoost(int site, const Setup& setup);
double productionFactor(int site, const Setup& setup);
double revenueFactor(int site, const Setup& setup);
long double siteProduction(int site, const Setup& setup);
long double siteRevenue(int site, const Setup& setup);
double siteStorage(int site, const Setup& setup);

// A running total after one more site, truncated toward zero. Only a
// hostile sightseeing count can push a sum outside the 32-bit range; it
// then gives INT32_MIN, as the processor's conversion does, rather than
// being undefined.
inline int32_t truncateTotal(long double sum) {
    if (!(sum > -2147483649.0L && sum < 2147483648.0L)) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

OutputTotals outputTotals(const Setup& setup);
// storage * storageWeight + revenue * revenueWeight + miranium * productionWeight.
double weightedScore(const OutputTotals& totals);
double scoreSetup(const Setup& setup);

// siteterm.h - one site's addition to a running total as integer
// operations, the unit every cached total and bound is made of.
#pragma once

#include <cstdint>

const int totalCount = 3;  // miranium, revenue, storage, in that order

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
// where the plain code's conversions are left to the plain evaluation.
bool siteTerm(long double p, SiteTerm& term);

// Totals are kept below this, so that a total plus any term stays below
// 2^31, where SiteTerm's reasoning holds; a total reaching it leaves the
// setup to the plain evaluation.
const int64_t totalLimit = 1 << 30;

// total after one more site with this term.
inline int64_t addTerm(int64_t total, const SiteTerm& term) {
    total += term.whole;
    return total + (static_cast<uint64_t>(total) >= term.roundUpFrom ? 1 : 0);
}

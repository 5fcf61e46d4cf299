// siteset.h - a set of site positions as a 128-bit mask.
//
// The site table never grows past its 104 built-in sites (updates only
// remove sites), so two words hold any set of positions; unions and
// differences of neighbourhoods are then a few instructions instead of
// marked lists.
#pragma once

#include <cstdint>

const int maxSetSites = 128;

struct SiteSet {
    uint64_t w[2] = {0, 0};
};

inline void setSite(SiteSet& s, int i) { s.w[i >> 6] |= 1ull << (i & 63); }
inline void clearSite(SiteSet& s, int i) { s.w[i >> 6] &= ~(1ull << (i & 63)); }
inline bool hasSite(const SiteSet& s, int i) { return (s.w[i >> 6] >> (i & 63)) & 1; }
// The set of site i alone, built in registers: setSite on a fresh set
// stores to one word at a variable index, and reading the set back then
// waits for that store (2.5% of the one-thread search in walkChain).
inline SiteSet singleSite(int i) {
    uint64_t bit = 1ull << (i & 63);
    SiteSet s;
    s.w[0] = i < 64 ? bit : 0;
    s.w[1] = i < 64 ? 0 : bit;
    return s;
}
inline bool isEmpty(const SiteSet& s) { return (s.w[0] | s.w[1]) == 0; }
inline int siteCount(const SiteSet& s) {
    return __builtin_popcountll(s.w[0]) + __builtin_popcountll(s.w[1]);
}
inline bool operator==(const SiteSet& a, const SiteSet& b) {
    return a.w[0] == b.w[0] && a.w[1] == b.w[1];
}
inline SiteSet operator|(const SiteSet& a, const SiteSet& b) {
    SiteSet r;
    r.w[0] = a.w[0] | b.w[0];
    r.w[1] = a.w[1] | b.w[1];
    return r;
}
inline SiteSet operator&(const SiteSet& a, const SiteSet& b) {
    SiteSet r;
    r.w[0] = a.w[0] & b.w[0];
    r.w[1] = a.w[1] & b.w[1];
    return r;
}
// The sites of a that are not in b.
inline SiteSet without(const SiteSet& a, const SiteSet& b) {
    SiteSet r;
    r.w[0] = a.w[0] & ~b.w[0];
    r.w[1] = a.w[1] & ~b.w[1];
    return r;
}
inline SiteSet& operator|=(SiteSet& a, const SiteSet& b) { return a = a | b; }

// Removes and returns the lowest position of a non-empty set.
inline int takeFirst(SiteSet& s) {
    if (s.w[0] != 0) {
        int i = __builtin_ctzll(s.w[0]);
        s.w[0] &= s.w[0] - 1;
        return i;
    }
    int i = 64 + __builtin_ctzll(s.w[1]);
    s.w[1] &= s.w[1] - 1;
    return i;
}

// The lowest position of a non-empty set.
inline int firstSite(const SiteSet& s) {
    return s.w[0] != 0 ? __builtin_ctzll(s.w[0]) : 64 + __builtin_ctzll(s.w[1]);
}

// The positions of s from `from` on (0 <= from <= 128).
inline SiteSet sitesFrom(const SiteSet& s, int from) {
    SiteSet r;
    r.w[0] = from >= 64 ? 0 : s.w[0] & (~0ull << from);
    r.w[1] = from <= 64 ? s.w[1] : from >= 128 ? 0 : s.w[1] & (~0ull << (from - 64));
    return r;
}

// siteterm.cpp - the term of a site value.
#include "optimize/fast/siteterm.h"

#include <cstring>

// Why t + whole (+ 1 from roundUpFrom on) is int(t + p) for an integer
// t >= 0 and 0 <= p with t + p < 2^31: let whole = floor(p) and
// g = whole + 1 - p, in (0, 1]. The exact sum s = t + p lies in
// [t + whole, t + whole + 1), so int(round64(s)) is t + whole unless s
// rounds up to N = t + whole + 1. With e = floor(log2(t + whole)) (no
// power of two lies strictly between t + whole and N), s is in the binade
// of 2^e, where long doubles are 2^(e-63) apart, and N is one of them:
// s rounds up when N - s = g <= 2^(e-64) (a tie goes to N, whose
// significand is even). That is e >= K = ceil(log2 g) + 64, i.e.
// t + whole >= 2^K; when t + whole = 0, s = p is exact and stays below 1.
bool siteTerm(long double p, SiteTerm& term) {
    if (!(p >= 0.0L) || !(p < 0x1p30L)) return false;
    // Adding 2^63 rounds p to an integer (long doubles there are 1
    // apart), and the significand of the sum is 2^63 plus that integer:
    // no float-to-integer conversion, so the x87 control word is never
    // switched.
    long double shifted = p + 0x1p63L;
    uint64_t significand;
    std::memcpy(&significand, &shifted, sizeof significand);
    int64_t whole = static_cast<int64_t>(significand - (1ull << 63));
    if (static_cast<long double>(whole) > p) whole--;
    // Exact for p >= 0.5 (Sterbenz); below that g > 1/2 and never
    // matters.
    long double g = static_cast<long double>(whole + 1) - p;
    uint16_t signExponent;
    std::memcpy(&significand, &g, sizeof significand);
    std::memcpy(&signExponent, reinterpret_cast<const char*>(&g) + 8, sizeof signExponent);
    int exponent = (signExponent & 0x7fff) - 16383;  // g = significand * 2^(exponent-63)
    int ceilLog = significand == (1ull << 63) ? exponent : exponent + 1;
    int k = ceilLog + 64;
    term.whole = static_cast<int32_t>(whole);
    term.roundUpFrom = k >= 31 ? neverRoundsUp : k <= 0 ? 1u : 1u << k;
    return true;
}

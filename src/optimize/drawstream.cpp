// drawstream.cpp - the search's draws on a buffer of MT19937 words.
#include "optimize/drawstream.h"

#include <algorithm>
#include <cstring>
#include <utility>

// 16 blocks (39 KB) stay within the first-level data cache; refilling
// fewer words at a time made the move of the kept block show up.
static const size_t streamBlocks = 16;

void streamFromEngine(DrawStream& stream, const std::mt19937& engine) {
    stream.mt = mtStateOf(engine);
    stream.words.assign(streamBlocks * mtWords, 0);
    // The engine's current block, already partly consumed: tempering its
    // state again gives the words the engine would still return.
    mtTemper(stream.mt.x, stream.words.data());
    stream.pos = stream.mt.next;
    stream.end = mtWords;
}

void streamToEngine(const DrawStream& stream, std::mt19937& engine) {
    // The engine that returned word pos - 1 last holds that word's block
    // with its index just past it (624 at the end of a block).
    size_t block = stream.pos == 0 ? 0 : (stream.pos - 1) / mtWords;
    MtState state;
    for (size_t k = 0; k < mtWords; k++)
        state.x[k] = mtUntemper(stream.words[block * mtWords + k]);
    state.next = stream.pos - block * mtWords;
    mtSetEngine(engine, state);
}

void streamRefill(DrawStream& stream, size_t count) {
    size_t keep = stream.pos == 0 ? 0 : (stream.pos - 1) / mtWords * mtWords;
    std::memmove(stream.words.data(), stream.words.data() + keep,
                 (stream.end - keep) * sizeof(uint32_t));
    stream.pos -= keep;
    stream.end -= keep;
    size_t needed = stream.pos + count;
    size_t capacity = std::max(streamBlocks, (needed + 2 * mtWords - 1) / mtWords) * mtWords;
    if (stream.words.size() < capacity) stream.words.resize(capacity);
    while (stream.end + mtWords <= stream.words.size()) {
        mtTwist(stream.mt.x);
        mtTemper(stream.mt.x, stream.words.data() + stream.end);
        stream.end += mtWords;
    }
}

// uniformReal's value for the pair x = x1 + x2 * 2^32, computed as
// random.cpp computes it.
static double pairReal(uint64_t x) {
    double x1 = static_cast<double>(static_cast<uint32_t>(x));
    double x2 = static_cast<double>(static_cast<uint32_t>(x >> 32));
    return (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
}

// Why one integer threshold decides uniformReal() < rate exactly:
//  - double(x1) and double(x2) * 2^32 are exact (32 significant bits
//    each), so x1 + x2 * 2^32 is the 64-bit number x rounded once to 53
//    bits, to nearest with ties to even: a non-decreasing function of x.
//    The division by 2^64 is exact (a power of two, no underflow), so
//    pairReal is non-decreasing in x and "pairReal(x) < rate" holds for
//    a prefix of the pairs: exactly those below some T.
//  - pairReal(x) is 1.0, and the pair is redrawn, exactly when x >=
//    2^64 - 1024: doubles in [2^63, 2^64) are 2048 apart, 2^64 - 1024 is
//    the midpoint between 2^64 - 2048 (odd significand) and 2^64, and the
//    tie goes to the even 2^64. Below it pairReal(x) < 1.
//  - T is found by bisection with pairReal itself, so the test agrees
//    with the double computation for every pair, whatever the rate
//    (negative or NaN rates give T = 0, rates of 1 or more 2^64 - 1024).
RateTest rateTest(double rate) {
    uint64_t low = 0, high = redrawFrom;  // pairs below low hit, from high on none
    while (low < high) {
        uint64_t mid = low + (high - low) / 2;
        if (pairReal(mid) < rate) low = mid + 1;
        else high = mid;
    }
    return RateTest{low};
}

bool streamRateHit(DrawStream& stream, const RateTest& test) {
    for (;;) {
        uint64_t x = streamWord(stream);
        x |= static_cast<uint64_t>(streamWord(stream)) << 32;
        if (x < redrawFrom) return x < test.below;
    }
}

uint32_t streamUniformInt(DrawStream& stream, uint32_t low, uint32_t high) {
    uint32_t range = high - low + 1;  // 0 only for the full 32-bit range
    uint32_t scaling = range == 0 ? 1 : 4294967295u / range;
    uint64_t limit = range == 0 ? 4294967296ull : static_cast<uint64_t>(range) * scaling;
    uint32_t x;
    do {
        x = streamWord(stream);
    } while (x >= limit);
    return low + x / scaling;
}

// With c = ceil(2^64 / d), floor(x / d) = floor(c * x / 2^64) for every
// 32-bit x and divisor d (Lemire, Kaser and Kurz 2019, Theorem 1 with
// 64 fraction bits for 32-bit operands).
std::vector<PartnerDraw> partnerDraws(size_t sites, size_t length) {
    std::vector<PartnerDraw> draws;
    for (size_t i = 0; i + 1 < sites; i++) {
        uint32_t range = static_cast<uint32_t>(length - i);
        PartnerDraw d;
        d.scaling = 4294967295u / range;
        d.limit = static_cast<uint64_t>(range) * d.scaling;
        d.reciprocal = d.scaling == 1 ? 0 : ~0ull / d.scaling + 1;
        draws.push_back(d);
    }
    return draws;
}

static inline uint32_t drawPartner(DrawStream& stream, uint32_t site, const PartnerDraw& d) {
    uint32_t x;
    do {
        x = streamWord(stream);
    } while (x >= d.limit);
    return partnerOf(d, site, x);
}

// Offset of the first pair, among count pairs from w on, whose high word
// could make a hit (at most hitHigh) or a redraw (all ones); count when
// there is none.
static size_t firstCandidate(const uint32_t* w, size_t count, uint32_t hitHigh) {
    for (size_t t = 0; t < count; t++) {
        uint32_t high = w[2 * t + 1];
        if (high <= hitHigh || high == 0xffffffffu) return t;
    }
    return count;
}

void streamMutation(DrawStream& stream, size_t sites, const RateTest& test,
                    const std::vector<PartnerDraw>& partners, std::vector<Exchange>& out) {
    uint32_t hitHigh = static_cast<uint32_t>(test.below >> 32);
    size_t i = 0;
    while (i + 1 < sites) {
        size_t left = sites - 1 - i;  // sites still to draw their pair
        if (stream.end - stream.pos < 2 * left) streamRefill(stream, 2 * left);
        const uint32_t* w = stream.words.data() + stream.pos;
        size_t t = firstCandidate(w, left, hitHigh);
        stream.pos += 2 * t;
        i += t;
        if (t == left) break;
        uint64_t x = w[2 * t] | static_cast<uint64_t>(w[2 * t + 1]) << 32;
        stream.pos += 2;
        if (x >= redrawFrom) continue;  // the same site draws again
        if (x < test.below) {
            uint32_t j = drawPartner(stream, static_cast<uint32_t>(i), partners[i]);
            out.push_back(Exchange{static_cast<uint32_t>(i), j});
        }
        i++;
    }
}

Setup streamRandomSetup(DrawStream& stream, const Setup& inventoryList) {
    Setup setup = inventoryList;
    for (size_t i = 1; i < setup.size(); i++) {
        size_t j = streamUniformInt(stream, 0, static_cast<uint32_t>(i));
        std::swap(setup[i], setup[j]);
    }
    return setup;
}

// drawstream.cpp - the search's draws on a buffer of MT19937 words.
//
// In reading order, by section:
//   The stream and the engine   blocks of words, marks, the engine back
//   Single draws                rateTest, streamUniformInt, partnerDraws
//   Mutations                   streamMutation: the next candidate pair
//                               from the flags, then its partner
#include "optimize/fast/drawstream.h"

#include <algorithm>
#include <cstring>
#include <utility>

// [SECTION] The stream and the engine

// 16 blocks (39 KB) stay within the first-level data cache; refilling
// fewer words at a time made the move of the kept block show up.
static const size_t streamBlocks = 16;

void streamFromEngine(DrawStream& stream, const std::mt19937& engine, uint32_t flagHigh) {
    streamFromState(stream, mtStateOf(engine), flagHigh, 0);
}

void streamFromState(DrawStream& stream, const MtState& state, uint32_t flagHigh, uint64_t origin) {
    stream.mt = state;
    stream.origin = origin;
    stream.flagHigh = flagHigh;
    stream.ownWords.assign(streamBlocks * mtWords, 0);
    stream.words = stream.ownWords.data();
    for (int p = 0; p < 2; p++) {
        stream.ownFlags[p].assign(streamBlocks * mtFlagGroups + 8, 0);  // + 8: windows read 64 bits
        stream.flags[p] = stream.ownFlags[p].data();
    }
    // The engine's current block, already partly consumed: tempering its
    // state again gives the words the engine would still return.
    mtTemperAndMark(stream.mt.x, stream.words, stream.flags[0], stream.flags[1], flagHigh);
    stream.pos = stream.mt.next;
    stream.end = mtWords;
}

void streamMark(const DrawStream& stream, StreamMark& mark) {
    // The engine that returned word pos - 1 last holds that word's block
    // with its index just past it (624 at the end of a block).
    size_t block = stream.pos == 0 ? 0 : (stream.pos - 1) / mtWords;
    std::memcpy(mark.block, stream.words + block * mtWords, sizeof mark.block);
    mark.next = stream.pos - block * mtWords;
}

MtState markState(const StreamMark& mark) {
    MtState state;
    for (size_t k = 0; k < mtWords; k++) state.x[k] = mtUntemper(mark.block[k]);
    state.next = mark.next;
    return state;
}

void markToEngine(const StreamMark& mark, std::mt19937& engine) { mtSetEngine(engine, markState(mark)); }

void streamToEngine(const DrawStream& stream, std::mt19937& engine) {
    StreamMark mark;
    streamMark(stream, mark);
    markToEngine(mark, engine);
}

// Moves the blocks from keep on to the front of the own buffers and
// generates blocks after them until the buffers are full.
static void refillOwn(DrawStream& stream, size_t keep, size_t count) {
    std::memmove(stream.words, stream.words + keep, (stream.end - keep) * sizeof(uint32_t));
    for (int p = 0; p < 2; p++)
        std::memmove(stream.flags[p], stream.flags[p] + keep / 16, (stream.end - keep) / 16);
    stream.pos -= keep;
    stream.end -= keep;
    stream.origin += keep;
    size_t needed = stream.pos + count;
    size_t capacity = std::max(streamBlocks, (needed + 2 * mtWords - 1) / mtWords) * mtWords;
    if (stream.ownWords.size() < capacity) {
        stream.ownWords.resize(capacity);
        stream.words = stream.ownWords.data();
        for (int p = 0; p < 2; p++) {
            stream.ownFlags[p].resize(capacity / 16 + 8);
            stream.flags[p] = stream.ownFlags[p].data();
        }
    }
    while (stream.end + mtWords <= stream.ownWords.size()) {
        mtNextBlock(stream.mt.x, stream.words + stream.end, stream.flags[0] + stream.end / 16,
                    stream.flags[1] + stream.end / 16, stream.flagHigh);
        stream.end += mtWords;
    }
}

void streamRefill(DrawStream& stream, size_t count) {
    size_t keep = stream.pos == 0 ? 0 : (stream.pos - 1) / mtWords * mtWords;
    refillOwn(stream, keep, count);
}

// [SECTION] Single draws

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

// [SECTION] Mutations

// Offset of the first pair, among count pairs from w on, whose high word
// could make a hit (at most hitHigh) or a redraw (all ones); count when
// there is none. With the default rate 31 of 32 pairs are neither, so
// this scan is most of a mutation's work: it runs on the widest vectors
// the processor has, chosen once at start-up.
static size_t firstCandidatePlain(const uint32_t* w, size_t count, uint32_t hitHigh) {
    for (size_t t = 0; t < count; t++) {
        uint32_t high = w[2 * t + 1];
        if (high <= hitHigh || high == 0xffffffffu) return t;
    }
    return count;
}

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

__attribute__((target("avx512f"))) static size_t firstCandidateAvx512(const uint32_t* w,
                                                                       size_t count,
                                                                       uint32_t hitHigh) {
    const __m512i high = _mm512_set1_epi32(static_cast<int>(hitHigh));
    const __m512i ones = _mm512_set1_epi32(-1);
    size_t t = 0;
    for (; t + 8 <= count; t += 8) {
        __m512i v = _mm512_loadu_si512(w + 2 * t);
        __mmask16 m = _mm512_mask_cmple_epu32_mask(0xaaaa, v, high) |
                      _mm512_mask_cmpeq_epi32_mask(0xaaaa, v, ones);
        if (m) return t + __builtin_ctz(m) / 2;
    }
    return t + firstCandidatePlain(w + 2 * t, count - t, hitHigh);
}

__attribute__((target("avx2"))) static size_t firstCandidateAvx2(const uint32_t* w, size_t count,
                                                                  uint32_t hitHigh) {
    const __m256i high = _mm256_set1_epi32(static_cast<int>(hitHigh));
    const __m256i ones = _mm256_set1_epi32(-1);
    size_t t = 0;
    for (; t + 4 <= count; t += 4) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 2 * t));
        // Unsigned v <= high exactly when min(v, high) is v.
        __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(v, high), v),
                                      _mm256_cmpeq_epi32(v, ones));
        int m = _mm256_movemask_ps(_mm256_castsi256_ps(hit)) & 0xaa;
        if (m) return t + __builtin_ctz(m) / 2;
    }
    return t + firstCandidatePlain(w + 2 * t, count - t, hitHigh);
}

typedef size_t (*CandidateScan)(const uint32_t*, size_t, uint32_t);

static CandidateScan chooseScan() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return firstCandidateAvx512;
    if (__builtin_cpu_supports("avx2")) return firstCandidateAvx2;
    return firstCandidatePlain;
}
static const CandidateScan firstCandidate = chooseScan();
#else
static size_t firstCandidate(const uint32_t* w, size_t count, uint32_t hitHigh) {
    return firstCandidatePlain(w, count, hitHigh);
}
#endif

// The pairs of the sites left and one word more are refilled at once:
// a hit's first partner word lies at most one word past the last pair,
// so it is read without a check for the end of the buffer, and the
// position stays in a register (it was stored back after every hit).
// Default search with 15 threads: 3.02 s against 2.92 s.
void streamMutation(DrawStream& stream, size_t sites, const RateTest& test,
                    const std::vector<PartnerDraw>& partners, std::vector<Exchange>& out) {
    uint32_t hitHigh = static_cast<uint32_t>(test.below >> 32);
    bool flagged = hitHigh == stream.flagHigh;
    size_t i = 0;
    size_t pos = stream.pos;
    while (i + 1 < sites) {
        size_t left = sites - 1 - i;  // sites still to draw their pair
        if (stream.end - pos < 2 * left + 1) {
            stream.pos = pos;
            streamRefill(stream, 2 * left + 1);
            pos = stream.pos;
        }
        const uint32_t* w = stream.words + pos;
        size_t t = flagged ? firstFlagged(stream.flags, pos + 1, left) : firstCandidate(w, left, hitHigh);
        pos += 2 * t;
        i += t;
        if (t == left) break;
        uint64_t x = w[2 * t] | static_cast<uint64_t>(w[2 * t + 1]) << 32;
        pos += 2;
        if (x >= redrawFrom) continue;  // the same site draws again
        if (x < test.below) {
            const PartnerDraw& d = partners[i];
            uint32_t r = stream.words[pos++];
            if (r >= d.limit) {  // rejected: drawn again, refilling as needed
                stream.pos = pos;
                do {
                    r = streamWord(stream);
                } while (r >= d.limit);
                pos = stream.pos;
            }
            // Filled field by field: push_back of a braced Exchange built it
            // on the stack with two 32-bit stores and read it back as one
            // 64-bit load, which store forwarding cannot serve; that stall
            // was 30% of this function's time.
            out.emplace_back();
            out.back().first = static_cast<uint32_t>(i);
            out.back().second = partnerOf(d, static_cast<uint32_t>(i), r);
        }
        i++;
    }
    stream.pos = pos;
}

Setup streamRandomSetup(DrawStream& stream, const Setup& inventoryList) {
    Setup setup = inventoryList;
    for (size_t i = 1; i < setup.size(); i++) {
        size_t j = streamUniformInt(stream, 0, static_cast<uint32_t>(i));
        std::swap(setup[i], setup[j]);
    }
    return setup;
}

// mtblock.cpp - block generation of the MT19937 stream.
//
// The twist is split into the three ranges of the recurrence
//   x[i] = x[i+397 mod 624] ^ twist(x[i], x[i+1 mod 624])
// so that each is a loop without a short dependence: the first reads
// words not yet rewritten, the second words rewritten 227 places before.
// Both vectorise; target_clones picks AVX-512, AVX2 or the SSE2 baseline
// when the program starts, so the binary runs on any x86-64. The stream
// takes its blocks from mtNextBlock, which on AVX-512 twists, tempers and
// marks each vector in one pass (nextBlockAvx512).
//
// In reading order, by section:
//   The portable twist and tempering   mtTwist, mtTemper, markPlain
//   Vector variants                    AVX-512 (one pass) and AVX2 marking
//   The variant in use                 chosen once at start-up
//   Engine state                       mtUntemper, mtStateOf, mtSetEngine
#include "optimize/fast/mtblock.h"

#include <cstring>
#include <sstream>

#include "optimize/fast/mtconst.h"

// [SECTION] The portable twist and tempering

VEINPLOT_CLONES
void mtTwist(uint32_t* x) {
    for (size_t i = 0; i < 227; i++) x[i] = mtTwistWord(x[i + 397], x[i], x[i + 1]);
    for (size_t i = 227; i < 623; i++) x[i] = mtTwistWord(x[i - 227], x[i], x[i + 1]);
    x[623] = mtTwistWord(x[396], x[623], x[0]);
}

VEINPLOT_CLONES
void mtTemper(const uint32_t* x, uint32_t* out) {
    for (size_t i = 0; i < mtWords; i++) {
        uint32_t z = x[i];
        z ^= z >> 11;
        z ^= (z << 7) & 0x9d2c5680u;
        z ^= (z << 15) & 0xefc60000u;
        z ^= z >> 18;
        out[i] = z;
    }
}

// One word at a time: the variant for any processor, and the reference.
static void markPlain(const uint32_t* x, uint32_t* words, uint8_t* even, uint8_t* odd, uint32_t high) {
    mtTemper(x, words);
    for (size_t g = 0; g < mtFlagGroups; g++) {
        uint8_t bits[2] = {0, 0};
        for (int k = 0; k < 16; k++) {
            uint32_t w = words[16 * g + k];
            if (w <= high || w == 0xffffffffu) bits[k % 2] |= static_cast<uint8_t>(1u << (k / 2));
        }
        even[g] = bits[0];
        odd[g] = bits[1];
    }
}

// [SECTION] Vector variants

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

// Vector extensions rather than the shift intrinsics, whose GCC 12
// headers warn of an uninitialised value.
typedef uint32_t Words16 __attribute__((vector_size(64)));
__attribute__((target("avx512f"))) static inline __m512i temper512(__m512i v) {
    Words16 z = reinterpret_cast<Words16>(v);
    z ^= z >> 11;
    z ^= (z << 7) & 0x9d2c5680u;
    z ^= (z << 15) & 0xefc60000u;
    z ^= z >> 18;
    return reinterpret_cast<__m512i>(z);
}

// Marks two groups, the 32 tempered words a and b: one permutation
// gathers their 16 even words, another the odd ones, and each comparison
// then gives two whole bytes.
__attribute__((target("avx512f"))) static inline void markTwoGroups(__m512i a, __m512i b,
                                                                   uint8_t* even, uint8_t* odd,
                                                                   __m512i h) {
    const __m512i ones = _mm512_set1_epi32(-1);
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
    __m512i e = _mm512_permutex2var_epi32(a, evens, b);
    __m512i o = _mm512_permutex2var_epi32(a, odds, b);
    uint16_t me = _mm512_cmple_epu32_mask(e, h) | _mm512_cmpeq_epi32_mask(e, ones);
    uint16_t mo = _mm512_cmple_epu32_mask(o, h) | _mm512_cmpeq_epi32_mask(o, ones);
    std::memcpy(even, &me, 2);
    std::memcpy(odd, &mo, 2);
}

// The last group of a block, 16 words alone: lanes 0-7 of each permutation.
__attribute__((target("avx512f"))) static inline void markLastGroup(__m512i a, uint8_t* even,
                                                                   uint8_t* odd, __m512i h) {
    uint8_t bits[2][2];
    markTwoGroups(a, a, bits[0], bits[1], h);
    *even = bits[0][0];
    *odd = bits[1][0];
}

// The twist of the 16 state words from i on (i a multiple of 16), stored
// back and returned. Words from 227 on take x[i - 227], already twisted,
// those before x[i + 397]; the vector at 224 takes three of each (x[621]
// to x[623], then x[0] on). The last word's successor is x[0], already
// twisted.
__attribute__((target("avx512f"))) static inline __m512i twist16(uint32_t* x, size_t i) {
    const __m512i upper = _mm512_set1_epi32(static_cast<int>(mtUpperMask));
    const __m512i lower = _mm512_set1_epi32(static_cast<int>(mtLowerMask));
    const __m512i one = _mm512_set1_epi32(1);
    // The alignments are masked with all lanes kept: the plain intrinsic's
    // GCC 12 header warns of an uninitialised value.
    const __mmask16 all = 0xffff;
    __m512i cur = _mm512_loadu_si512(x + i);
    __m512i next = i + 16 < mtWords ? _mm512_loadu_si512(x + i + 1)
                                    : _mm512_maskz_alignr_epi32(all, _mm512_loadu_si512(x), cur, 1);
    __m512i far;
    if (i + 16 <= 227) far = _mm512_loadu_si512(x + i + 397);
    else if (i >= 227) far = _mm512_loadu_si512(x + i - 227);
    else far = _mm512_maskz_alignr_epi32(all, _mm512_loadu_si512(x), _mm512_loadu_si512(x + 608),
                                         13);
    __m512i y = _mm512_or_si512(_mm512_and_si512(cur, upper), _mm512_and_si512(next, lower));
    Words16 half = reinterpret_cast<Words16>(y) >> 1;
    __m512i v = _mm512_xor_si512(far, reinterpret_cast<__m512i>(half));
    v = _mm512_mask_xor_epi32(v, _mm512_test_epi32_mask(y, one), v,
                              _mm512_set1_epi32(static_cast<int>(mtMatrixA)));
    _mm512_storeu_si512(x + i, v);
    return v;
}

// The 16 state words from i on, twisted first or as they are.
template <bool twistFirst>
__attribute__((target("avx512f"))) static inline __m512i stateVector(uint32_t* x, size_t i) {
    return twistFirst ? twist16(x, i) : _mm512_loadu_si512(x + i);
}

// Two groups at a time, tempered in registers, the state twisted first
// (x is written only then). Tempering the block apart and marking it from
// memory made the default search with 15 threads 3.21 s against 2.99 s.
template <bool twistFirst>
__attribute__((target("avx512f"))) static inline void blockAvx512(uint32_t* x, uint32_t* words,
                                                                 uint8_t* even, uint8_t* odd,
                                                                 uint32_t high) {
    const __m512i h = _mm512_set1_epi32(static_cast<int>(high));
    size_t g = 0;
    for (; g + 2 <= mtFlagGroups; g += 2) {
        __m512i a = temper512(stateVector<twistFirst>(x, 16 * g));
        __m512i b = temper512(stateVector<twistFirst>(x, 16 * g + 16));
        _mm512_storeu_si512(words + 16 * g, a);
        _mm512_storeu_si512(words + 16 * g + 16, b);
        markTwoGroups(a, b, even + g, odd + g, h);
    }
    if (g < mtFlagGroups) {
        __m512i a = temper512(stateVector<twistFirst>(x, 16 * g));
        _mm512_storeu_si512(words + 16 * g, a);
        markLastGroup(a, even + g, odd + g, h);
    }
}

__attribute__((target("avx512f"))) static void markAvx512(const uint32_t* x, uint32_t* words,
                                                          uint8_t* even, uint8_t* odd,
                                                          uint32_t high) {
    blockAvx512<false>(const_cast<uint32_t*>(x), words, even, odd, high);
}

// mtTwist and markAvx512 in one pass: each vector is tempered and marked
// as it is twisted, instead of being stored and loaded again: 71 against
// 84 ns a block here, and the default search with 15 threads and 1000
// iterations took 1.60 against 1.65 s (median of 8 runs alternated).
__attribute__((target("avx512f"))) static void nextBlockAvx512(uint32_t* x, uint32_t* words,
                                                               uint8_t* even, uint8_t* odd,
                                                               uint32_t high) {
    blockAvx512<true>(x, words, even, odd, high);
}

// Each 8 words are permuted even ones first, so their mask's low half is
// the even words' bits and its high half the odd words'.
__attribute__((target("avx2"))) static void markAvx2(const uint32_t* x, uint32_t* words,
                                                     uint8_t* even, uint8_t* odd, uint32_t high) {
    mtTemper(x, words);
    const __m256i h = _mm256_set1_epi32(static_cast<int>(high));
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    for (size_t g = 0; g < mtFlagGroups; g++) {
        int bits[2];
        for (int half = 0; half < 2; half++) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 16 * g + 8 * half));
            v = _mm256_permutevar8x32_epi32(v, order);
            __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(v, h), v),
                                          _mm256_cmpeq_epi32(v, ones));
            bits[half] = _mm256_movemask_ps(_mm256_castsi256_ps(hit));
        }
        even[g] = static_cast<uint8_t>((bits[0] & 15) | (bits[1] & 15) << 4);
        odd[g] = static_cast<uint8_t>(bits[0] >> 4 | (bits[1] & 0xf0));
    }
}

// [SECTION] The variant in use

typedef MtMarkFunction MarkFunction;
static MarkFunction chooseMark() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return markAvx512;
    if (__builtin_cpu_supports("avx2")) return markAvx2;
    return markPlain;
}
static const MarkFunction markFunction = chooseMark();

void mtTemperAndMark(const uint32_t* x, uint32_t* words, uint8_t* even, uint8_t* odd,
                     uint32_t high) {
    markFunction(x, words, even, odd, high);
}

static void nextBlockApart(uint32_t* x, uint32_t* words, uint8_t* even, uint8_t* odd,
                           uint32_t high) {
    mtTwist(x);
    markFunction(x, words, even, odd, high);
}

static MtNextBlockFunction chooseNextBlock() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return nextBlockAvx512;
    return nextBlockApart;
}
static const MtNextBlockFunction nextBlockFunction = chooseNextBlock();

void mtNextBlock(uint32_t* x, uint32_t* words, uint8_t* even, uint8_t* odd, uint32_t high) {
    nextBlockFunction(x, words, even, odd, high);
}

std::vector<MtNextBlockFunction> mtNextBlockVariants() {
    __builtin_cpu_init();
    std::vector<MtNextBlockFunction> variants = {nextBlockApart};
    if (__builtin_cpu_supports("avx512f")) variants.push_back(nextBlockAvx512);
    return variants;
}

// The portable loop, then the vector variants the processor supports.
std::vector<MtMarkFunction> mtMarkVariants() {
    __builtin_cpu_init();
    std::vector<MtMarkFunction> variants = {markPlain};
    if (__builtin_cpu_supports("avx2")) variants.push_back(markAvx2);
    if (__builtin_cpu_supports("avx512f")) variants.push_back(markAvx512);
    return variants;
}
#else
void mtTemperAndMark(const uint32_t* x, uint32_t* words, uint8_t* even, uint8_t* odd,
                     uint32_t high) {
    markPlain(x, words, even, odd, high);
}

std::vector<MtMarkFunction> mtMarkVariants() { return {markPlain}; }

void mtNextBlock(uint32_t* x, uint32_t* words, uint8_t* even, uint8_t* odd, uint32_t high) {
    mtTwist(x);
    markPlain(x, words, even, odd, high);
}

std::vector<MtNextBlockFunction> mtNextBlockVariants() { return {mtNextBlock}; }
#endif

// [SECTION] Engine state

// Each step of the tempering is undone from its top (or bottom) bits
// outwards; a shift of s bits is undone in ceil(32 / s) rounds.
uint32_t mtUntemper(uint32_t y) {
    y ^= y >> 18;
    y ^= (y << 15) & 0xefc60000u;
    uint32_t z = y;
    for (int k = 0; k < 5; k++) z = y ^ ((z << 7) & 0x9d2c5680u);
    y = z;
    z = y;
    for (int k = 0; k < 3; k++) z = y ^ (z >> 11);
    return z;
}

// libstdc++ writes the 624 state words and then the index of the next
// word; both directions go through that text form so that no private
// member is touched.
MtState mtStateOf(const std::mt19937& engine) {
    std::stringstream text;
    text << engine;
    MtState state;
    for (size_t i = 0; i < mtWords; i++) text >> state.x[i];
    text >> state.next;
    return state;
}

void mtSetEngine(std::mt19937& engine, const MtState& state) {
    std::stringstream text;
    for (size_t i = 0; i < mtWords; i++) text << state.x[i] << ' ';
    text << state.next;
    text >> engine;
}

// mtblock.cpp - block generation of the MT19937 stream.
//
// The twist is split into the three ranges of the recurrence
//   x[i] = x[i+397 mod 624] ^ twist(x[i], x[i+1 mod 624])
// so that each is a loop without a short dependence: the first reads
// words not yet rewritten, the second words rewritten 227 places before.
// Both vectorise; target_clones picks AVX-512, AVX2 or the SSE2 baseline
// when the program starts, so the binary runs on any x86-64.
#include "optimize/mtblock.h"

#include <sstream>

static const uint32_t upperMask = 0x80000000u;
static const uint32_t lowerMask = 0x7fffffffu;
static const uint32_t matrixA = 0x9908b0dfu;

static inline uint32_t twistWord(uint32_t shifted, uint32_t cur, uint32_t nextWord) {
    uint32_t y = (cur & upperMask) | (nextWord & lowerMask);
    return shifted ^ (y >> 1) ^ ((0u - (y & 1u)) & matrixA);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VEINPLOT_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define VEINPLOT_CLONES
#endif

VEINPLOT_CLONES
void mtTwist(uint32_t* x) {
    for (size_t i = 0; i < 227; i++) x[i] = twistWord(x[i + 397], x[i], x[i + 1]);
    for (size_t i = 227; i < 623; i++) x[i] = twistWord(x[i - 227], x[i], x[i + 1]);
    x[623] = twistWord(x[396], x[623], x[0]);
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

static void markPlain(const uint32_t* words, uint16_t* flags, uint32_t high) {
    for (size_t g = 0; g < mtFlagGroups; g++) {
        uint16_t bits = 0;
        for (int k = 0; k < 16; k++) {
            uint32_t w = words[16 * g + k];
            if (w <= high || w == 0xffffffffu) bits |= static_cast<uint16_t>(1u << k);
        }
        flags[g] = bits;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

__attribute__((target("avx512f"))) static void markAvx512(const uint32_t* words, uint16_t* flags,
                                                          uint32_t high) {
    const __m512i h = _mm512_set1_epi32(static_cast<int>(high));
    const __m512i ones = _mm512_set1_epi32(-1);
    for (size_t g = 0; g < mtFlagGroups; g++) {
        __m512i v = _mm512_loadu_si512(words + 16 * g);
        flags[g] = _mm512_cmple_epu32_mask(v, h) | _mm512_cmpeq_epi32_mask(v, ones);
    }
}

__attribute__((target("avx2"))) static void markAvx2(const uint32_t* words, uint16_t* flags,
                                                     uint32_t high) {
    const __m256i h = _mm256_set1_epi32(static_cast<int>(high));
    const __m256i ones = _mm256_set1_epi32(-1);
    for (size_t g = 0; g < mtFlagGroups; g++) {
        int bits[2];
        for (int half = 0; half < 2; half++) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 16 * g + 8 * half));
            __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(v, h), v),
                                          _mm256_cmpeq_epi32(v, ones));
            bits[half] = _mm256_movemask_ps(_mm256_castsi256_ps(hit));
        }
        flags[g] = static_cast<uint16_t>(bits[0] | bits[1] << 8);
    }
}

typedef void (*MarkFunction)(const uint32_t*, uint16_t*, uint32_t);
static MarkFunction chooseMark() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return markAvx512;
    if (__builtin_cpu_supports("avx2")) return markAvx2;
    return markPlain;
}
static const MarkFunction markFunction = chooseMark();

void mtMarkCandidates(const uint32_t* words, uint16_t* flags, uint32_t high) {
    markFunction(words, flags, high);
}
#else
void mtMarkCandidates(const uint32_t* words, uint16_t* flags, uint32_t high) {
    markPlain(words, flags, high);
}
#endif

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

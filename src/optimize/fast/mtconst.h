// mtconst.h - what the MT19937 block and jump code share: the constants
// of the recurrence, its step, and the attribute that builds a function
// for several instruction sets.
#pragma once

#include <cstdint>

const uint32_t mtUpperMask = 0x80000000u;
const uint32_t mtLowerMask = 0x7fffffffu;
const uint32_t mtMatrixA = 0x9908b0dfu;

// One step of the recurrence: the word after cur, from the word 397
// places on (shifted) and the word after cur (next).
inline uint32_t mtTwistWord(uint32_t shifted, uint32_t cur, uint32_t next) {
    uint32_t y = (cur & mtUpperMask) | (next & mtLowerMask);
    return shifted ^ (y >> 1) ^ ((0u - (y & 1u)) & mtMatrixA);
}

// Builds a function for AVX-512, AVX2 and the baseline, picked when the
// program starts, so the binary runs on any x86-64. Not under
// ThreadSanitizer, which cannot run the resolvers that pick a clone: they
// run before it is set up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VEINPLOT_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define VEINPLOT_CLONES
#endif

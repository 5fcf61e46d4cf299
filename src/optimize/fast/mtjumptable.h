// mtjumptable.h - the jump polynomials of mtjump.cpp. Their values are in
// mtjumptable.cpp, written by tools/mtjumptable.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// The polynomials are remainders modulo t phi(t), phi the recurrence's
// characteristic polynomial of degree 19937: at most 19938 coefficients.
const size_t mtJumpTerms = 19938;
const size_t mtJumpTableWords = (mtJumpTerms + 63) / 64;

// t^D mod t phi(t), D the words of one chunk (mtChunkBlocks blocks of
// 624 words) and of mtJumpLaneCount chunks: the coefficient of t^k is bit
// k % 64 of word k / 64.
extern const uint64_t mtJumpChunkPolynomial[mtJumpTableWords];
extern const uint64_t mtJumpLanesPolynomial[mtJumpTableWords];

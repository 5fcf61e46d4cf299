// mtjump.cpp - jumps of the MT19937 block state by Horner's rule.
//
// The recurrence x[k+624] = x[k+397] ^ twist(x[k], x[k+1]) is linear over
// GF(2); call T the map that slides the window x[k] .. x[k+623] on by one
// word. A jump of D words is T^D, and T^D = g(T) for g(t) = t^D mod m(t),
// m any polynomial with m(T) = 0. T's image is the 19937-bit space on
// which it has the characteristic polynomial phi(t), but the 31 low bits
// of the oldest word are a kernel besides (T drops them), so m = t phi(t):
// modulo phi alone, g(T) would keep g(0) times those bits of the start
// state instead of dropping them, and the jumped block could differ from
// the twisted one in its first word. g comes from mtjumptable.cpp.
#include "optimize/fast/mtjump.h"

#include <cstring>

#include "optimize/fast/mtconst.h"
#include "optimize/fast/mtjumptable.h"

// The word that follows the window w[0] .. w[623].
static inline uint32_t nextWord(const uint32_t* w) { return mtTwistWord(w[397], w[0], w[1]); }

// w[k] ^= from[k] for the 624 words: adding a block over GF(2).
static inline void xorBlock(uint32_t* w, const uint32_t* from) {
    for (size_t k = 0; k < mtWords; k++) w[k] ^= from[k];
}

// g(T) applied to the window from, written to to, the coefficients of g
// taken from the highest down: acc = T(acc), then acc ^= from where the
// coefficient is 1. The window slides along a linear buffer of two blocks
// and moves back to its start every 624 steps, so that the XOR is one
// contiguous vector loop: 0.38 to 0.44 ms a jump here with AVX-512, 1.27 ms
// with SSE2, where a circular buffer with its index wrap took 4.3 ms.
VEINPLOT_CLONES
static void applyPolynomial(const uint64_t* g, const uint32_t* from, uint32_t* to) {
    uint32_t buffer[2 * mtWords] = {};
    uint32_t* w = buffer;
    for (size_t k = mtJumpTerms; k-- > 0;) {
        w[mtWords] = nextWord(w);
        w++;
        if (w == buffer + mtWords) {
            std::memcpy(buffer, w, mtWords * sizeof(uint32_t));
            w = buffer;
        }
        if (g[k / 64] >> (k % 64) & 1u) xorBlock(w, from);
    }
    std::memcpy(to, w, mtWords * sizeof(uint32_t));
}

void mtJumpChunk(const uint32_t* from, uint32_t* to) {
    applyPolynomial(mtJumpChunkPolynomial, from, to);
}

void mtJumpLanes(const uint32_t* from, uint32_t* to) {
    applyPolynomial(mtJumpLanesPolynomial, from, to);
}

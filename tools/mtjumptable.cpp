// tools/mtjumptable.cpp - writes src/optimize/fast/mtjumptable.cpp, the jump
// polynomials t^D mod t phi(t) of mtjump.cpp, to standard output. Run by
// hand when mtChunkBlocks or mtJumpLaneCount change:
//   cmake --build build-jump --target veinplot_mtjumptable
//   build-jump/veinplot_mtjumptable > src/optimize/fast/mtjumptable.cpp
//
// phi, the characteristic polynomial of the MT19937 recurrence, comes
// from Berlekamp-Massey on one bit of the recurrence's words; the powers
// of t by square-and-multiply. Polynomials over GF(2) are bit vectors in
// 64-bit words, the coefficient of t^k in bit k % 64 of word k / 64.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "optimize/fast/mtconst.h"
#include "optimize/fast/mtjump.h"
#include "optimize/fast/mtjumptable.h"

typedef std::vector<uint64_t> Poly;

// The degree of the recurrence, 19937 bits of state.
static const size_t stateBits = 19937;

// Coefficient k of p (0 beyond its words).
static bool coefficient(const Poly& p, size_t k) {
    return k / 64 < p.size() && (p[k / 64] >> (k % 64) & 1u);
}

// The degree of p; 0 for the zero polynomial too.
static size_t degree(const Poly& p) {
    for (size_t i = p.size(); i-- > 0;)
        if (p[i]) return 64 * i + 63 - __builtin_clzll(p[i]);
    return 0;
}

// p ^= q t^shift; stops the program if p is too short for the result.
static void addShifted(Poly& p, const Poly& q, size_t shift) {
    size_t words = shift / 64, bits = shift % 64;
    for (size_t i = 0; i < q.size(); i++) {
        if (!q[i]) continue;
        uint64_t low = q[i] << bits, high = bits ? q[i] >> (64 - bits) : 0;
        size_t at = i + words;
        if (at >= p.size() || (high && at + 1 >= p.size())) {
            std::fprintf(stderr, "a polynomial outgrew its words\n");
            std::exit(1);
        }
        p[at] ^= low;
        if (high) p[at + 1] ^= high;
    }
}

// The words of a polynomial of degree at most d, one spare.
static size_t wordsFor(size_t d) { return d / 64 + 2; }

// Bit 0 of count successive words of the recurrence, run by itself from
// 624 outputs of a seeded std::mt19937, packed last word first: bit
// count - 1 - k is word k's. The start window is arbitrary; from the
// first word the recurrence computes on, the words follow phi alone.
static Poly recurrenceBits(size_t count) {
    std::mt19937 engine(20240611u);
    std::vector<uint32_t> x(mtWords + count);
    for (size_t k = 0; k < mtWords; k++) x[k] = static_cast<uint32_t>(engine());
    Poly bits(wordsFor(count));
    for (size_t k = 0; k < count; k++) {
        x[k + mtWords] = mtTwistWord(x[k + 397], x[k], x[k + 1]);
        size_t at = count - 1 - k;
        bits[at / 64] |= uint64_t(x[k + mtWords] & 1u) << (at % 64);
    }
    return bits;
}

// The 64 bits of p from bit k on, those beyond its words 0.
static uint64_t bitsFrom(const Poly& p, size_t k) {
    size_t i = k / 64, b = k % 64;
    uint64_t low = i < p.size() ? p[i] >> b : 0;
    uint64_t high = b && i + 1 < p.size() ? p[i + 1] << (64 - b) : 0;
    return low | high;
}

// The discrepancy at bit n of the sequence (reversed as recurrenceBits
// packs it, count bits) of the connection polynomial c of length l:
// s[n] + c[1] s[n-1] + ... + c[l] s[n-l], 64 terms a word.
static bool discrepancy(const Poly& c, size_t l, const Poly& reversedBits, size_t count,
                        size_t n) {
    uint64_t sum = 0;
    for (size_t j = 0; 64 * j <= l; j++) sum ^= c[j] & bitsFrom(reversedBits, count - 1 - n + 64 * j);
    return __builtin_parityll(sum);
}

// Berlekamp-Massey over GF(2): the shortest connection polynomial
// c(x) = 1 + c[1] x + ... + c[l] x^l (its degree at most l) that
// generates the count bits of the sequence, and its length l.
static Poly connectionPolynomial(const Poly& reversedBits, size_t count, size_t& l) {
    Poly c(wordsFor(count)), b(wordsFor(count));
    c[0] = b[0] = 1;
    l = 0;
    size_t m = 1;
    for (size_t n = 0; n < count; n++, m++) {
        if (!discrepancy(c, l, reversedBits, count, n)) continue;
        Poly previous = c;
        addShifted(c, b, m);
        if (2 * l <= n) {
            l = n + 1 - l;
            b = previous;
            m = 0;
        }
    }
    return c;
}

// The characteristic polynomial t^l c(1/t) of connection polynomial c.
static Poly reversed(const Poly& c, size_t l) {
    Poly p(wordsFor(l));
    for (size_t i = 0; i <= l; i++)
        if (coefficient(c, i)) p[(l - i) / 64] |= uint64_t(1) << ((l - i) % 64);
    return p;
}

// p mod m, m of degree dm; p of at most 2 dm + 1 coefficients.
static Poly reduce(Poly p, const Poly& m, size_t dm) {
    for (size_t k = 64 * p.size(); k-- > dm;)
        if (coefficient(p, k)) addShifted(p, m, k - dm);
    p.resize(wordsFor(dm));
    return p;
}

// The 32 bits of x spread to the even bits of a word: x(t) squared.
static uint64_t spread(uint32_t x) {
    uint64_t v = x;
    v = (v | v << 16) & 0x0000ffff0000ffffull;
    v = (v | v << 8) & 0x00ff00ff00ff00ffull;
    v = (v | v << 4) & 0x0f0f0f0f0f0f0f0full;
    v = (v | v << 2) & 0x3333333333333333ull;
    v = (v | v << 1) & 0x5555555555555555ull;
    return v;
}

// p(t)^2: over GF(2) the cross terms cancel.
static Poly square(const Poly& p) {
    Poly q(2 * p.size() + 1);
    for (size_t i = 0; i < p.size(); i++) {
        q[2 * i] = spread(static_cast<uint32_t>(p[i]));
        q[2 * i + 1] = spread(static_cast<uint32_t>(p[i] >> 32));
    }
    return q;
}

// t^e mod m, square-and-multiply from the top bit of e.
static Poly powerOfT(uint64_t e, const Poly& m) {
    size_t dm = degree(m);
    Poly r(wordsFor(dm));
    r[0] = 1;
    for (int bit = 63; bit >= 0; bit--) {
        r = reduce(square(r), m, dm);
        if (e >> bit & 1u) {
            Poly shifted(r.size() + 1);
            addShifted(shifted, r, 1);
            r = reduce(shifted, m, dm);
        }
    }
    return r;
}

// phi, checked to have degree 19937 and to generate more bits than it
// was found from.
static Poly characteristicPolynomial() {
    size_t count = 2 * stateBits + 1000;
    size_t l = 0;
    Poly c = connectionPolynomial(recurrenceBits(count), count, l);
    if (l != stateBits || !coefficient(c, l)) {
        std::fprintf(stderr, "the recurrence has linear complexity %zu, not %zu\n", l, stateBits);
        std::exit(1);
    }
    return reversed(c, l);
}

// Prints the words of t^e mod m as the definition of name.
static void printTable(const char* name, const char* what, uint64_t e, const Poly& m) {
    Poly p = powerOfT(e, m);
    std::printf("\n// t^%llu mod t phi(t): %s.\nconst uint64_t %s[] = {\n",
                static_cast<unsigned long long>(e), what, name);
    for (size_t i = 0; i < mtJumpTableWords; i++)
        std::printf("%s0x%016llxull,%s", i % 4 ? " " : "    ",
                    static_cast<unsigned long long>(i < p.size() ? p[i] : 0), i % 4 == 3 ? "\n" : "");
    std::printf("%s};\n", mtJumpTableWords % 4 ? "\n" : "");
}

int main() {
    Poly phi = characteristicPolynomial();
    Poly modulus(wordsFor(stateBits + 1));
    addShifted(modulus, phi, 1);
    // The remainders have degree below the modulus's.
    if (degree(modulus) != mtJumpTerms) {
        std::fprintf(stderr, "mtJumpTerms is not %zu\n", degree(modulus));
        return 1;
    }
    uint64_t chunk = mtChunkBlocks * mtWords, lanes = mtJumpLaneCount * chunk;
    std::printf(
        "// mtjumptable.cpp - the jump polynomials of mtjump.cpp. Generated by\n"
        "// tools/mtjumptable.cpp: do not edit, run it again instead:\n"
        "//   cmake --build build-jump --target veinplot_mtjumptable\n"
        "//   build-jump/veinplot_mtjumptable > src/optimize/fast/mtjumptable.cpp\n"
        "#include \"optimize/fast/mtjumptable.h\"\n\n"
        "#include \"optimize/fast/mtjump.h\"\n\n"
        "static_assert(mtChunkBlocks * mtWords == %lluu && mtJumpLaneCount == %zuu,\n"
        "              \"the tables are for other distances: run tools/mtjumptable.cpp again\");\n",
        static_cast<unsigned long long>(chunk), mtJumpLaneCount);
    printTable("mtJumpChunkPolynomial", "one chunk", chunk, modulus);
    printTable("mtJumpLanesPolynomial", "mtJumpLaneCount chunks", lanes, modulus);
    return 0;
}

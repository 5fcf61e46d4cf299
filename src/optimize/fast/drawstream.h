// drawstream.h - the draws of the search taken from a buffer of MT19937
// words: the same values, in the same order, as the plain draws of
// random.h take from randomEngine one call at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "optimize/fast/mtblock.h"
#include "setup.h"

// Whole tempered blocks of the stream, from words[0] on; words[pos] is
// the next word to consume. The block holding the last consumed word
// stays in the buffer, so the engine state at pos can always be written
// back. flags[0] and flags[1] hold the mtTemperAndMark bits of the even
// and the odd words, for flagHigh.
//
// A stream's blocks are generated on the thread that reads it. Handing
// words to another thread was measured and dropped: a producer thread
// that generated them ahead made the drawing thread slower with all 15
// threads (6.9 s against 4.9 s for the default search), and whole chunks
// of words and flags, or compact records of the candidate pairs, cost the
// reader about as much as making them, on most pairs of CPUs of this
// virtual machine. What the producers of chunkdraws.h hand over instead
// is the hits of scans they made on their own far parts of the stream,
// 12 bytes for about 60 words.
struct DrawStream {
    uint32_t* words = nullptr;
    uint8_t* flags[2] = {nullptr, nullptr};
    size_t pos = 0;
    size_t end = 0;
    // The number of stream words before words[0], counted from where the
    // stream was started (or from the origin it was given).
    uint64_t origin = 0;
    uint32_t flagHigh = 0;
    MtState mt;  // untempered state of the newest block
    std::vector<uint32_t> ownWords;
    std::vector<uint8_t> ownFlags[2];
};

// Starts a stream where the engine stands, marking candidates for
// flagHigh; streamToEngine puts the engine at the stream's position, as
// if it had made every draw itself.
void streamFromEngine(DrawStream& stream, const std::mt19937& engine, uint32_t flagHigh = 0);
void streamToEngine(const DrawStream& stream, std::mt19937& engine);
// As streamFromEngine, from an engine state; origin is the number of
// stream words before the first word of state's block.
void streamFromState(DrawStream& stream, const MtState& state, uint32_t flagHigh, uint64_t origin);

// The stream position of the next word to consume, counted as origin is.
inline uint64_t streamPosition(const DrawStream& stream) { return stream.origin + stream.pos; }

// The engine's state at a stream position, kept cheaply: the tempered
// words of the block that holds the last word consumed, and the index
// after it.
struct StreamMark {
    uint32_t block[mtWords];
    size_t next;
};
void streamMark(const DrawStream& stream, StreamMark& mark);
void markToEngine(const StreamMark& mark, std::mt19937& engine);
MtState markState(const StreamMark& mark);  // the engine state a mark keeps

// Makes at least count words available from pos on.
void streamRefill(DrawStream& stream, size_t count);

inline uint32_t streamWord(DrawStream& stream) {
    if (stream.pos == stream.end) streamRefill(stream, 1);
    return stream.words[stream.pos++];
}

// uniformReal() < rate decided on the raw pair of words: the pair is the
// 64-bit number x1 + x2 * 2^32, redrawn when at least redrawFrom, and a
// hit when below `below`.
struct RateTest {
    uint64_t below;
};
const uint64_t redrawFrom = 0xfffffffffffffc00ull;  // 2^64 - 1024
RateTest rateTest(double rate);

// The first of count pairs, from the pair whose high word is word first
// on, that the flags mark (see mtTemperAndMark); count when none is. The
// high words of the pairs are the words first, first + 2, ..., all of
// first's parity, so pair t is bit first / 2 + t of that parity's flags.
// A 64-bit window read at any byte covers the next 56 pairs; with 16-bit
// groups of both parities a window covered 24, and at the default rate
// half the windows held no candidate, a branch the processor could not
// predict. 56 pairs leave about one window in six empty (0.97^56): the
// default search with 15 threads went from 3.56 to 3.31 s (one thread
// gained less than the noise). The flags are read up to 8 bytes past the
// last pair counted.
inline size_t firstFlagged(const uint8_t* const* flags, size_t first, size_t count) {
    const uint8_t* bits = flags[first % 2];
    size_t pair = first / 2;
    for (size_t t = 0; t < count; t += 56) {
        size_t bit = pair + t;
        uint64_t window;
        std::memcpy(&window, bits + bit / 8, sizeof window);
        window = (window >> (bit % 8)) & 0x00ffffffffffffffull;
        if (window != 0) return std::min(count, t + static_cast<size_t>(__builtin_ctzll(window)));
    }
    return count;
}

// uniformInt(low, high) from the stream.
uint32_t streamUniformInt(DrawStream& stream, uint32_t low, uint32_t high);

// uniformInt(i, length - 1) for every site i of a mutation, with the
// division done as a multiplication by a rounded-up reciprocal.
struct PartnerDraw {
    uint32_t scaling;
    uint64_t limit;
    uint64_t reciprocal;  // ceil(2^64 / scaling); 0 when scaling is 1
};
std::vector<PartnerDraw> partnerDraws(size_t sites, size_t length);

// The partner of site for an accepted word x (x < limit): site + x / scaling.
inline uint32_t partnerOf(const PartnerDraw& d, uint32_t site, uint32_t x) {
    if (d.reciprocal == 0) return site + x;
    return site + static_cast<uint32_t>((static_cast<unsigned __int128>(d.reciprocal) * x) >> 64);
}

// One exchange of a mutation: entries first and second trade places.
struct Exchange {
    uint32_t first, second;
};

// The draws of mutateSetup(setup, rate) for a setup of `length` entries
// on `sites` sites (at least 2): appends the exchanges, in order, to out.
void streamMutation(DrawStream& stream, size_t sites, const RateTest& test,
                    const std::vector<PartnerDraw>& partners, std::vector<Exchange>& out);

// randomSetup() from the stream.
Setup streamRandomSetup(DrawStream& stream, const Setup& inventoryList);

// [SECTION] For tests

// uniformReal() < rate from the stream, one pair of words at a time (the
// mutations find their hits from the flags instead).
bool streamRateHit(DrawStream& stream, const RateTest& test);

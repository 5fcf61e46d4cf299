// mtblock.h - MT19937 words generated a whole state (624 words) at a
// time, the same stream std::mt19937 yields one word per call.
//
// The search consumes about 200 words per offspring, mostly to decide
// that no exchange happens; generating them in blocks lets the twist and
// the tempering run as vector loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

const size_t mtWords = 624;

// The untempered state words, as std::mt19937 keeps them, and the index
// of the next word to temper (624: a twist comes first).
struct MtState {
    uint32_t x[mtWords];
    size_t next;
};

// Copies the state of a standard engine, or writes one back, so that the
// engine goes on exactly where the blocks stopped.
MtState mtStateOf(const std::mt19937& engine);
void mtSetEngine(std::mt19937& engine, const MtState& state);

// Twists the state in place: the 624 words of the next block.
void mtTwist(uint32_t* x);

// Writes the tempered form of the 624 state words to out.
void mtTemper(const uint32_t* x, uint32_t* out);

// Tempers the 624 state words x into words, as mtTemper, and marks those
// that are at most high or all ones, the even and the odd words apart: bit b of even[g] for word
// 16 g + 2 b, of odd[g] for word 16 g + 2 b + 1. The search's scan for the
// next possible mutation hit reads these bits (see drawstream.cpp).
const size_t mtFlagGroups = mtWords / 16;
void mtTemperAndMark(const uint32_t* x, uint32_t* words, uint8_t* even, uint8_t* odd,
                     uint32_t high);

// The next block: twists the state x in place (mtTwist), then tempers and
// marks it into words and the flags (mtTemperAndMark), in one pass where
// the processor allows.
void mtNextBlock(uint32_t* x, uint32_t* words, uint8_t* even, uint8_t* odd, uint32_t high);

// The inverse of tempering: the state word behind an output word.
uint32_t mtUntemper(uint32_t y);

// [SECTION] For tests

// Every way of marking this processor can run, the portable loop first,
// so that tests check the vector variants the start-up choice skips.
typedef void (*MtMarkFunction)(const uint32_t*, uint32_t*, uint8_t*, uint8_t*, uint32_t);
std::vector<MtMarkFunction> mtMarkVariants();

// Every way of making the next block this processor can run, the twist
// and marking apart first.
typedef void (*MtNextBlockFunction)(uint32_t*, uint32_t*, uint8_t*, uint8_t*, uint32_t);
std::vector<MtNextBlockFunction> mtNextBlockVariants();

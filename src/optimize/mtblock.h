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

// Marks the tempered words of one block that are at most high or all
// ones: bit k of flags[g] for word 16 g + k. The search's scan for the
// next possible mutation hit reads these bits (see drawstream.cpp).
const size_t mtFlagGroups = mtWords / 16;
void mtMarkCandidates(const uint32_t* words, uint16_t* flags, uint32_t high);

// The inverse of tempering: the state word behind an output word.
uint32_t mtUntemper(uint32_t y);

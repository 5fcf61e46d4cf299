// mtproducer.h - a thread that generates the MT19937 stream ahead of the
// search, in chunks of whole blocks with their candidate flags.
//
// The stream is the same whoever generates it; a default search draws
// about 8 billion words, and generating them on the drawing thread took
// a third of its time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "optimize/gate.h"
#include "optimize/mtblock.h"

const size_t chunkBlocks = 16;
// Room before a chunk's words for the consumer's unconsumed tail (whole
// blocks), so that its words stay contiguous across chunks.
const size_t chunkPrefixBlocks = 3;
// 64 chunks last the drawing thread about 170 microseconds, several naps
// of the producer.
const size_t chunkRing = 64;

struct MtChunk {
    std::vector<uint32_t> words;  // prefix, then chunkBlocks blocks
    std::vector<uint16_t> flags;  // mtMarkCandidates bits, same layout, padded
    std::atomic<uint64_t> filled{0};  // 1 + number of the chunk it holds
};

struct MtProducer {
    MtChunk chunks[chunkRing];
    MtState state;  // of the newest generated block
    uint32_t flagHigh = 0;
    std::atomic<uint64_t> released{0};  // chunks the consumer is done with
    std::atomic<bool> quit{false};
    std::thread thread;
    Gate ringFull;  // the producer waits here for a released chunk
    Gate starved;   // the consumer waits here for a filled chunk
};

// Starts generating the blocks after the one whose state is given.
void startProducer(MtProducer& producer, const MtState& state, uint32_t flagHigh);
void stopProducer(MtProducer& producer);

// The chunk numbered seq (0, 1, ...), once generated; the consumer takes
// them in order and releases each when it moves on to the next.
MtChunk& takeChunk(MtProducer& producer, uint64_t seq);
void releaseChunk(MtProducer& producer);

// chunkdraws.h - the search's draws, with the scan through the MT19937
// stream done ahead by producer threads, one chunk of the stream each.
//
// A mutation moves through the stream by position alone: each site takes
// the pair of words at the position, a hit also the word after it (its
// partner draw), and the next site or mutation goes on from there. So a
// scan started anywhere visits the same positions from the first one it
// shares with the drawing thread's scan, whatever sites or mutations they
// are on: only a rejected partner draw (its limit depends on the site)
// and a redrawn pair (the site draws again) break that, both about one
// pair in ten million or rarer, and the producers flag them. Two scans
// started apart meet within a few dozen pairs: while they visit positions
// of opposite parity, the first hit of either moves it onto the other's.
//
// A producer jumps the engine to its chunk (mtjump.h), scans the chunk
// from its first word without knowing where the drawing thread will
// enter it, and keeps the hits and engine states along the way. The
// drawing thread scans by itself (a DrawStream started from the nearest
// kept state) until its position lies on a producer's scan, and from
// there reads each mutation's exchanges from the hits. It scans by itself
// again wherever the hits cannot tell: across the end of a chunk, at a
// flagged hit, after a random setup, after a stream put back, or when the
// chunk is not scanned yet, so it never waits for a producer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "optimize/fast/drawstream.h"
#include "optimize/fast/mtjump.h"
#include "setup.h"

const size_t chunkWords = mtChunkBlocks * mtWords;
// A chunk keeps the engine state every snapshotBlocks blocks (320 KB a
// chunk): the drawing thread starts a scan of its own at most that many
// twists, about 4 microseconds, past one.
const size_t snapshotBlocks = 64;
const size_t chunkSnapshots = mtChunkBlocks / snapshotBlocks;

// A hit of a producer's scan: the pair at word offset pos & hitPosMask of
// the chunk, with `pairs` pairs scanned before it (not counting redrawn
// ones), and partner the word after it. The top bits of pos tell a hit
// whose partner draw every site accepts (hitPlain) from the flagged ones.
struct ChunkHit {
    uint32_t pos;
    uint32_t pairs;
    uint32_t partner;
};
const uint32_t hitPosMask = 0x3fffffffu;
const uint32_t hitPlain = 0, hitUncertain = 1u << 30, hitRedraw = 2u << 30;

// One chunk's scan, from its first word until the first pair at or past
// its end: endPos is that pair's offset, endPairs the pairs before it.
struct ChunkScan {
    std::vector<ChunkHit> hits;
    uint32_t endPos = 0;
    uint32_t endPairs = 0;
    std::vector<uint32_t> snapshots;  // chunkSnapshots untempered block states
    std::atomic<uint64_t> holds{0};   // 1 + the chunk scanned into it, once done
};

// What a producer's scan tests a pair with.
struct ScanRules {
    uint64_t below;      // a hit: the pair's value below this (RateTest)
    uint32_t flagHigh;   // the flags' bound (below >> 32)
    uint64_t minLimit;   // every site accepts a partner word below this
};

// The state of the engine at stream block `chunk * mtChunkBlocks`, for the
// producer of that chunk: tag is 1 + the chunk once written.
struct ChunkStart {
    uint32_t x[mtWords];
    std::atomic<uint64_t> tag{0};
};

struct ChunkTestHooks;

struct ChunkProducers {
    ScanRules rules;
    size_t ringSize = 0;
    std::unique_ptr<ChunkScan[]> ring;       // chunk j in ring[j % ringSize]
    std::unique_ptr<ChunkStart[]> starts;    // chunk j's in starts[j % (2 * mtJumpLaneCount)]
    std::atomic<uint64_t> nextChunk{0};      // the next chunk a producer takes
    std::atomic<uint64_t> freeBelow{0};      // chunks below it are no longer read
    std::atomic<bool> quit{false};
    std::vector<std::thread> threads;
    ChunkTestHooks* hooks = nullptr;  // tests only (see the end of this file)
    ~ChunkProducers();  // stops the threads, should the search end early
};

// The draws of the search. Without producers, just the stream.
struct SearchDraws {
    DrawStream stream;
    RateTest rate;
    bool chunked = false;
    ChunkProducers producers;
    // With producers: the stream position of the next draw, counted from
    // the first word of the engine's block at the start; whether stream
    // holds the words from there on; and whether the position lies on the
    // scan of `chunk`, with hit the index of the first hit at or after it
    // and segStart and segPairs the offset and pair count where the run of
    // plain pairs holding it begins.
    uint64_t pos = 0;
    bool streamHere = true;
    bool onScan = false;
    uint64_t chunk = 0;
    // Its scan, kept rather than found in the ring for every mutation: the
    // ring index is a division, which cost about 1 ns of the 19 a mutation
    // read from the hits takes (measured with the chunks scanned ahead).
    const ChunkScan* scan = nullptr;
    size_t hit = 0;
    uint32_t segStart = 0, segPairs = 0;
    // For tests and benchmarks: mutations read from hits, and scanned alone.
    uint64_t joined = 0, scannedAlone = 0;
};

// Starts the draws where engine stands, with `producers` producer threads
// (none: the stream alone) for mutations whose partner draws are
// partners (partnerDraws). Fewer start when the system refuses threads:
// producers.threads holds those that did.
void drawsStart(SearchDraws& draws, const std::mt19937& engine, const RateTest& rate,
                const std::vector<PartnerDraw>& partners, unsigned producers);
// Stops the producers (again harmless).
void drawsStop(SearchDraws& draws);

// The draws of one mutation (as streamMutation), and of randomSetup().
void drawsMutation(SearchDraws& draws, size_t sites, const std::vector<PartnerDraw>& partners,
                   std::vector<Exchange>& out);
Setup drawsRandomSetup(SearchDraws& draws, const Setup& inventoryList);

// The engine at the draws' position, kept to put them back there.
struct DrawsMark {
    StreamMark mark;
    uint64_t pos = 0;
};
void drawsMark(SearchDraws& draws, DrawsMark& mark);
void drawsRewind(SearchDraws& draws, const DrawsMark& mark);
void drawsToEngine(SearchDraws& draws, std::mt19937& engine);

// Producer threads for a search on `threads` threads: none below 7, where
// the drawing thread keeps up alone; then about one in four, at most one
// per lane of jumps.
unsigned drawProducers(unsigned threads);

// [SECTION] For tests

// Whether the scan of the chunk holding the draws' position is done (the
// draws never wait for one; tests do, to be sure the hits are read).
bool drawsChunkReady(const SearchDraws& draws);

// Where tests hold a producer to force an order of events between the
// threads; each is called only if set, and all are set before drawsStart.
struct ChunkTestHooks {
    // By a producer with its chunk, once the chunk's slot is free and
    // before it scans the chunk or passes it over.
    std::function<void(uint64_t)> slotFree;
    // By the producer of chunk 0 once it has handed out the first chunk
    // of lane `lane` (1 .. mtJumpLaneCount - 1).
    std::function<void(size_t)> laneStarted;
};

// chunkdraws.cpp - the producers' scans of the stream, and the drawing
// thread's draws from them.
//
// In reading order, by section:
//   A producer's scan of one chunk   scanChunk: blocks made in a window,
//                                    each candidate pair tested
//   Producer threads                 producerLoop takes chunks in turn;
//                                    drawsStart, drawsStop
//   The drawing thread's draws       drawsMutation: from the hits once
//                                    its position lies on a scan
//                                    (tryJoin), else from its own stream
#include "optimize/fast/chunkdraws.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "optimize/fast/parallel.h"

// [SECTION] A producer's scan of one chunk

// The words and flags of the part of a chunk being scanned: blocks are
// made at its end and dropped from its front. 16 blocks (39 KB) stay in
// the first-level cache.
const size_t windowBlocks = 16;
struct ScanWindow {
    std::vector<uint32_t> words;
    std::vector<uint8_t> flags[2];
    uint32_t x[mtWords];   // untempered state of the newest block
    uint64_t base = 0;     // chunk offset of words[0]
    size_t filled = 0;     // words made in the window
    size_t blocks = 0;     // blocks of the chunk made
};

// Makes the chunk's next block at the window's end, keeping the engine
// state of every snapshotBlocks-th block.
static void addBlock(ScanWindow& w, const ScanRules& rules, ChunkScan& scan) {
    uint32_t* words = w.words.data() + w.filled;
    uint8_t* even = w.flags[0].data() + w.filled / 16;
    uint8_t* odd = w.flags[1].data() + w.filled / 16;
    if (w.blocks == 0) mtTemperAndMark(w.x, words, even, odd, rules.flagHigh);
    else mtNextBlock(w.x, words, even, odd, rules.flagHigh);
    if (w.blocks % snapshotBlocks == 0 && w.blocks / snapshotBlocks < chunkSnapshots)
        std::memcpy(scan.snapshots.data() + w.blocks / snapshotBlocks * mtWords, w.x, sizeof w.x);
    w.filled += mtWords;
    w.blocks++;
}

// Makes the window hold the chunk's words from offset q to q + need.
static void windowReach(ScanWindow& w, uint64_t q, size_t need, const ScanRules& rules,
                        ChunkScan& scan) {
    if (q + need <= w.base + w.filled) return;
    size_t drop = static_cast<size_t>(q - w.base) / mtWords * mtWords;
    std::memmove(w.words.data(), w.words.data() + drop, (w.filled - drop) * sizeof(uint32_t));
    for (auto& f : w.flags) std::memmove(f.data(), f.data() + drop / 16, (w.filled - drop) / 16);
    w.base += drop;
    w.filled -= drop;
    while (w.filled + mtWords <= w.words.size()) addBlock(w, rules, scan);
}

// Notes the candidate pair at chunk offset q, x its value, and moves q
// and pairs past it as the draws would.
static void scanCandidate(const ScanRules& rules, uint64_t x, uint32_t partner, uint64_t& q,
                          uint32_t& pairs, ChunkScan& scan) {
    uint32_t at = static_cast<uint32_t>(q);
    if (x >= redrawFrom) {  // the same site draws again
        scan.hits.push_back(ChunkHit{at | hitRedraw, pairs, 0});
        q += 2;
        return;
    }
    if (x < rules.below) {
        uint32_t kind = partner >= rules.minLimit ? hitUncertain : hitPlain;
        scan.hits.push_back(ChunkHit{at | kind, pairs, partner});
        q += 3;  // the partner word, accepted
    } else {
        q += 2;
    }
    pairs++;
}

// Scans the chunk whose first block has the untempered state start, in
// the window w.
static void scanChunk(const uint32_t* start, const ScanRules& rules, ChunkScan& scan,
                      ScanWindow& w) {
    w.words.assign(windowBlocks * mtWords, 0);
    for (auto& f : w.flags) f.assign(windowBlocks * mtFlagGroups + 8, 0);  // + 8: windows read 64 bits
    std::memcpy(w.x, start, sizeof w.x);
    w.base = w.filled = w.blocks = 0;
    scan.hits.clear();
    // Room for the hits expected and a tenth more, rather than what
    // doubling leaves.
    double rate = static_cast<double>(rules.below) / 18446744073709551616.0;
    scan.hits.reserve(static_cast<size_t>(rate * chunkWords / 2 * 1.1) + 64);
    scan.snapshots.resize(chunkSnapshots * mtWords);
    const uint8_t* flags[2];
    uint64_t q = 0;
    uint32_t pairs = 0;
    while (q < chunkWords) {
        // 64 pairs ahead and a partner word: a candidate's pair and partner
        // word, and the 64-bit flag windows, all lie in the window.
        windowReach(w, q, 2 * 64 + 3, rules, scan);
        flags[0] = w.flags[0].data();
        flags[1] = w.flags[1].data();
        size_t rel = static_cast<size_t>(q - w.base);
        size_t count = std::min<uint64_t>((w.filled - rel - 3) / 2 + 1, (chunkWords - q + 1) / 2);
        size_t t = firstFlagged(flags, rel + 1, count);
        q += 2 * t;
        pairs += static_cast<uint32_t>(t);
        if (t == count) continue;
        rel += 2 * t;
        uint64_t x = w.words[rel] | static_cast<uint64_t>(w.words[rel + 1]) << 32;
        scanCandidate(rules, x, w.words[rel + 2], q, pairs, scan);
    }
    scan.endPos = static_cast<uint32_t>(q);
    scan.endPairs = pairs;
}

// [SECTION] Producer threads

// Waits for ready(), napping; false when the producers are told to quit.
template <class Ready>
static bool producerWait(ChunkProducers& p, Ready ready) {
    for (int spin = 0;; spin++) {
        if (ready()) return true;
        if (p.quit.load(std::memory_order_relaxed)) return false;
        if (spin < 64) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

// The first chunks of the other lanes, one chunk's jump after the one
// before, made by the producer of chunk 0 rather than before the search
// starts. The jumps go on from a copy: lane i's place in starts is
// written again, with the start of chunk i + 2 * mtJumpLaneCount, by the
// producer of chunk i + mtJumpLaneCount, which waits only for lane i's
// own chunks. Under load that happened before this producer had read the
// place for lane i + 1, and the lanes from there on scanned chunks two
// rounds further on than their own.
static void startLanes(ChunkProducers& p) {
    uint32_t x[mtWords];
    std::memcpy(x, p.starts[0].x, sizeof x);
    for (size_t i = 1; i < mtJumpLaneCount; i++) {
        mtJumpChunk(x, x);
        std::memcpy(p.starts[i].x, x, sizeof x);
        p.starts[i].tag.store(i + 1, std::memory_order_release);
        if (p.hooks && p.hooks->laneStarted) p.hooks->laneStarted(i);
    }
}

// Takes chunks in order: jumps its lane's engine on to the chunk
// mtJumpLaneCount later, for whoever takes that one, then scans its own once
// its ring slot is free.
static void producerLoop(ChunkProducers& p) {
    ScanWindow w;
    uint32_t start[mtWords];
    const size_t startCount = 2 * mtJumpLaneCount;
    for (;;) {
        uint64_t j = p.nextChunk.fetch_add(1);
        if (j == 0) startLanes(p);
        ChunkStart& mine = p.starts[j % startCount];
        if (!producerWait(p, [&] { return mine.tag.load(std::memory_order_acquire) == j + 1; }))
            return;
        std::memcpy(start, mine.x, sizeof start);
        ChunkStart& later = p.starts[(j + mtJumpLaneCount) % startCount];
        mtJumpLanes(start, later.x);
        later.tag.store(j + mtJumpLaneCount + 1, std::memory_order_release);
        // The slot is free once the drawing thread has left the chunk it
        // held and that chunk's producer is done with it: the drawing
        // thread scans on alone past chunks not scanned yet, so both can
        // happen in either order.
        ChunkScan& scan = p.ring[j % p.ringSize];
        uint64_t before = j >= p.ringSize ? j - p.ringSize + 1 : 0;
        if (!producerWait(p, [&] {
                return j < p.freeBelow.load(std::memory_order_acquire) + p.ringSize &&
                       scan.holds.load(std::memory_order_acquire) >= before;
            }))
            return;
        if (p.hooks && p.hooks->slotFree) p.hooks->slotFree(j);
        // A chunk the drawing thread has passed already is not scanned.
        if (j >= p.freeBelow.load(std::memory_order_acquire)) scanChunk(start, p.rules, scan, w);
        scan.holds.store(j + 1, std::memory_order_release);
    }
}

// Below 7 threads the scoring limits the search, and a producer costs a
// worker (default search: 6 threads 1.18 s without, 1.23 s with one); a
// single producer falls behind the drawing thread, which then scans alone
// most of the time. Then about one thread in four: 2 on 8 threads (0.84
// against 1.18 s), 4 on 15, where 2, 3, 5 and 6 were slower. More than one
// per lane would only wait for its engine.
unsigned drawProducers(unsigned threads) {
    return threads < 7 ? 0 : std::min<unsigned>((threads + 1) / 4, mtJumpLaneCount);
}

// The least partner word some site rejects.
static uint64_t leastLimit(const std::vector<PartnerDraw>& partners) {
    uint64_t least = ~0ull;
    for (const PartnerDraw& d : partners) least = std::min(least, d.limit);
    return least;
}

static void startProducers(ChunkProducers& p, const MtState& state, unsigned count) {
    // A slot for each producer's chunk, the drawing thread's and the one
    // before, and one spare (each chunk takes about 1.3 MB). A producer
    // never waits for a slot before it has passed its lane's engine on, so
    // any ring size keeps the lanes going.
    p.ringSize = count + 3;
    p.ring.reset(new ChunkScan[p.ringSize]);
    p.starts.reset(new ChunkStart[2 * mtJumpLaneCount]);
    // Chunk 0 starts at the engine's block.
    std::memcpy(p.starts[0].x, state.x, sizeof state.x);
    p.starts[0].tag.store(1);
    for (unsigned k = 0; k < count; k++)
        if (!startThread(p.threads, producerLoop, std::ref(p))) break;
}

void drawsStart(SearchDraws& d, const std::mt19937& engine, const RateTest& rate,
                const std::vector<PartnerDraw>& partners, unsigned producers) {
    MtState state = mtStateOf(engine);
    d.rate = rate;
    uint32_t flagHigh = static_cast<uint32_t>(rate.below >> 32);
    streamFromState(d.stream, state, flagHigh, 0);
    d.pos = state.next;
    d.streamHere = true;
    d.onScan = false;
    d.chunked = producers > 0 && !partners.empty();
    if (!d.chunked) return;
    d.producers.rules = ScanRules{rate.below, flagHigh, leastLimit(partners)};
    startProducers(d.producers, state, producers);
    // None would start: the stream alone.
    d.chunked = !d.producers.threads.empty();
}

static void stopProducers(ChunkProducers& p) {
    p.quit.store(true);
    for (std::thread& t : p.threads) t.join();
    p.threads.clear();
}

ChunkProducers::~ChunkProducers() { stopProducers(*this); }

void drawsStop(SearchDraws& d) { stopProducers(d.producers); }

// [SECTION] The drawing thread's draws

static const ChunkScan& scanOf(const SearchDraws& d, uint64_t chunk) {
    return d.producers.ring[chunk % d.producers.ringSize];
}

// Whether the scan of chunk is there to read.
static bool chunkScanned(const SearchDraws& d, uint64_t chunk) {
    return chunk >= d.producers.freeBelow.load(std::memory_order_relaxed) &&
           scanOf(d, chunk).holds.load(std::memory_order_acquire) == chunk + 1;
}

bool drawsChunkReady(const SearchDraws& d) { return chunkScanned(d, d.pos / chunkWords); }

// Lets the producers reuse the slots of chunks the draws have left: all
// but the one before the position's, which a scan read up to its end may
// still be on.
static void releaseChunks(SearchDraws& d) {
    uint64_t current = d.pos / chunkWords;
    ChunkProducers& p = d.producers;
    if (current >= 1 && current - 1 > p.freeBelow.load(std::memory_order_relaxed))
        p.freeBelow.store(current - 1, std::memory_order_release);
}

// Makes the stream hold the words from the position on, started from the
// state the scan of d.chunk kept nearest before it. The stream starts at
// the block of the word before the position, as an engine that drew that
// word last holds it.
static void streamAtPosition(SearchDraws& d) {
    if (d.streamHere) return;
    uint64_t block = d.pos == 0 ? 0 : (d.pos - 1) / mtWords;
    uint64_t first = d.chunk * mtChunkBlocks;
    block = std::max(block, first);  // at the chunk's first word: its block, nothing drawn
    uint64_t s = std::min<uint64_t>((block - first) / snapshotBlocks, chunkSnapshots - 1);
    MtState state;
    std::memcpy(state.x, d.scan->snapshots.data() + s * mtWords, sizeof state.x);
    for (uint64_t b = first + s * snapshotBlocks; b < block; b++) mtTwist(state.x);
    state.next = static_cast<size_t>(d.pos - block * mtWords);
    streamFromState(d.stream, state, d.stream.flagHigh, block * mtWords);
    d.streamHere = true;
}

// The successor of a hit on its scan: offset and pair count after it.
static void afterHit(const ChunkHit& h, uint32_t& offset, uint32_t& pairs) {
    bool redraw = (h.pos & ~hitPosMask) == hitRedraw;
    offset = (h.pos & hitPosMask) + (redraw ? 2 : 3);
    pairs = h.pairs + (redraw ? 0 : 1);
}

// Joins the scan of the position's chunk if the position lies on it.
static void tryJoin(SearchDraws& d) {
    uint64_t chunk = d.pos / chunkWords;
    if (!chunkScanned(d, chunk)) return;
    const ChunkScan& scan = scanOf(d, chunk);
    uint32_t offset = static_cast<uint32_t>(d.pos - chunk * chunkWords);
    auto k = std::lower_bound(scan.hits.begin(), scan.hits.end(), offset,
                              [](const ChunkHit& h, uint32_t o) { return (h.pos & hitPosMask) < o; });
    uint32_t start = 0, pairs = 0;
    if (k != scan.hits.begin()) afterHit(*(k - 1), start, pairs);
    if (offset < start || (offset - start) % 2 != 0) return;
    d.onScan = true;
    d.chunk = chunk;
    d.scan = &scan;
    d.hit = static_cast<size_t>(k - scan.hits.begin());
    d.segStart = start;
    d.segPairs = pairs;
}

// The mutation on `sites` sites from the hits of the scan the position
// lies on; false, drawing nothing, when they cannot tell it: it runs past
// the scan's end or meets a flagged hit.
static bool mutationFromHits(SearchDraws& d, size_t sites, const std::vector<PartnerDraw>& partners,
                             std::vector<Exchange>& out) {
    const ChunkScan& scan = *d.scan;
    uint64_t offset = d.pos - d.chunk * chunkWords;
    uint64_t first = d.segPairs + (offset - d.segStart) / 2;  // the pair of site 0
    uint64_t last = first + (sites - 1);                       // the pair after the last site
    if (last > scan.endPairs) return false;
    size_t before = out.size(), k = d.hit;
    uint32_t start = d.segStart, pairs = d.segPairs;
    for (; k < scan.hits.size() && scan.hits[k].pairs < last; k++) {
        const ChunkHit& h = scan.hits[k];
        if ((h.pos & ~hitPosMask) != hitPlain) {
            out.resize(before);
            return false;
        }
        uint32_t site = static_cast<uint32_t>(h.pairs - first);
        out.emplace_back();
        out.back().first = site;
        out.back().second = partnerOf(partners[site], site, h.partner);
        afterHit(h, start, pairs);
    }
    d.hit = k;
    d.segStart = start;
    d.segPairs = pairs;
    d.pos = d.chunk * chunkWords + start + 2 * (last - pairs);
    d.streamHere = false;
    return true;
}

void drawsMutation(SearchDraws& d, size_t sites, const std::vector<PartnerDraw>& partners,
                   std::vector<Exchange>& out) {
    if (!d.chunked) {
        streamMutation(d.stream, sites, d.rate, partners, out);
        return;
    }
    if (!d.onScan) tryJoin(d);
    if (d.onScan && mutationFromHits(d, sites, partners, out)) {
        d.joined++;
    } else {
        streamAtPosition(d);
        streamMutation(d.stream, sites, d.rate, partners, out);
        d.pos = streamPosition(d.stream);
        d.onScan = false;
        d.scannedAlone++;
    }
    releaseChunks(d);
}

Setup drawsRandomSetup(SearchDraws& d, const Setup& inventoryList) {
    if (!d.chunked) return streamRandomSetup(d.stream, inventoryList);
    streamAtPosition(d);
    Setup setup = streamRandomSetup(d.stream, inventoryList);
    d.pos = streamPosition(d.stream);
    d.onScan = false;
    releaseChunks(d);
    return setup;
}

void drawsMark(SearchDraws& d, DrawsMark& mark) {
    if (d.chunked) streamAtPosition(d);
    streamMark(d.stream, mark.mark);
    mark.pos = d.chunked ? d.pos : 0;
}

void drawsRewind(SearchDraws& d, const DrawsMark& mark) {
    uint64_t origin = d.chunked ? mark.pos - mark.mark.next : 0;
    streamFromState(d.stream, markState(mark.mark), d.stream.flagHigh, origin);
    d.pos = mark.pos;
    d.streamHere = true;
    d.onScan = false;
}

void drawsToEngine(SearchDraws& d, std::mt19937& engine) {
    DrawsMark mark;
    drawsMark(d, mark);
    markToEngine(mark.mark, engine);
}

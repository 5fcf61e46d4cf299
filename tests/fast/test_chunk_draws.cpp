// The draws read from the producers' scans of the stream against the
// plain stream: the same exchanges, random setups and engine states,
// across chunk ends, after a stream put back, and with partner draws
// that sites reject.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "optimize/fast/chunkdraws.h"

namespace {

struct DrawsCase {
    const char* name;
    double rate;
    std::vector<PartnerDraw> partners;
};

// Partner draws whose limit rejects half of all words (a real setup
// would need billions of entries for that), so that hits whose partner
// word some site rejects, and the drawing thread's own scan from them,
// come up all the time.
std::vector<PartnerDraw> halfRejected(size_t sites) {
    std::vector<PartnerDraw> draws(sites - 1);
    for (PartnerDraw& d : draws) d = PartnerDraw{1u << 26, 1ull << 31, 1ull << 38};
    return draws;
}

// Waits, up to a minute, for the producers to have scanned the chunk the
// draws stand in, so that the test reads hits and does not only scan.
void awaitChunk(const SearchDraws& draws) {
    for (int k = 0; k < 60000 && !drawsChunkReady(draws); k++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// One event between the test and a producer thread it holds.
struct Signal {
    std::mutex lock;
    std::condition_variable changed;
    bool raised = false;
    void raise() {
        {
            std::lock_guard<std::mutex> hold(lock);
            raised = true;
        }
        changed.notify_all();
    }
    // Waits for raise(), a minute at most so that a fault cannot hang the
    // run; false if it did not come.
    bool await() {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::minutes(1), [&] { return raised; });
    }
};

// Waits, up to a minute, for what the producers do to make done() true.
bool awaitProducers(const std::function<bool()>& done) {
    for (int k = 0; k < 60000 && !done(); k++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// The draws of a default search (104 sites, rate 1/32) and the plain
// stream they must follow, started from the same engine.
struct DrawsAndPlain {
    static const size_t sites = 104;
    std::vector<PartnerDraw> partners = partnerDraws(sites, sites);
    RateTest rate = rateTest(0.03125);
    std::mt19937 engine{77};
    DrawStream plain;
    SearchDraws draws;
    ChunkTestHooks hooks;
    StreamMark plainMark;
    DrawsMark mark;

    DrawsAndPlain() { draws.producers.hooks = &hooks; }
    void start(unsigned producers) {
        streamFromEngine(plain, engine, static_cast<uint32_t>(rate.below >> 32));
        drawsStart(draws, engine, rate, partners, producers);
    }
    uint64_t chunk() const { return draws.pos / chunkWords; }
    // One mutation of each; false at the first that differs.
    bool sameMutation(size_t sites = DrawsAndPlain::sites) {
        std::vector<Exchange> expected, got;
        uint64_t at = draws.pos;
        streamMutation(plain, sites, rate, partners, expected);
        drawsMutation(draws, sites, partners, got);
        bool same = got.size() == expected.size();
        for (size_t k = 0; same && k < got.size(); k++)
            same = got[k].first == expected[k].first && got[k].second == expected[k].second;
        EXPECT_TRUE(same) << "mutation at stream word " << at << " (chunk " << at / chunkWords << ")";
        return same;
    }
    void markBoth() {
        streamMark(plain, plainMark);
        drawsMark(draws, mark);
    }
    void rewindBoth() {
        std::mt19937 back;
        markToEngine(plainMark, back);
        streamFromEngine(plain, back, plain.flagHigh);
        drawsRewind(draws, mark);
    }
    // Whether the producers are done with chunk c (scanned or passed over).
    bool chunkDone(uint64_t c) const {
        const ChunkProducers& p = draws.producers;
        return p.ring[c % p.ringSize].holds.load() >= c + 1;
    }
};

}  // namespace

TEST(ChunkDraws, MatchThePlainStreamAcrossChunks) {
    const size_t sites = 104;
    const DrawsCase cases[] = {
        {"default rate, a setup for every site", 0.03125, partnerDraws(sites, sites)},
        {"more entries than sites, rate 1/20", 0.05, partnerDraws(sites, 250)},
        {"partner words rejected half the time", 0.03125, halfRejected(sites)},
    };
    for (const DrawsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 engine(2024);
        engine.discard(1000);  // start inside a block
        RateTest rate = rateTest(c.rate);
        DrawStream plain;
        streamFromEngine(plain, engine, static_cast<uint32_t>(rate.below >> 32));
        SearchDraws draws;
        drawsStart(draws, engine, rate, c.partners, 2);
        ASSERT_TRUE(draws.chunked);
        ::Setup list(c.partners.size() + 1 + 40, Basic);
        for (size_t k = 0; k < list.size(); k++) list[k] = static_cast<ProbeKind>(k % probeKindCount);
        StreamMark plainMark;
        DrawsMark mark;
        uint64_t chunk = ~0ull;
        // About three chunks of the stream at these rates.
        for (int m = 0; m < 75000; m++) {
            if (draws.pos / chunkWords != chunk) {
                chunk = draws.pos / chunkWords;
                awaitChunk(draws);
            }
            if (m % 997 == 500) {
                ASSERT_EQ(drawsRandomSetup(draws, list), streamRandomSetup(plain, list)) << m;
                continue;
            }
            if (m % 1499 == 0) {
                streamMark(plain, plainMark);
                drawsMark(draws, mark);
            }
            if (m % 1499 == 700 && m % 3 == 0) {  // back to the mark, 700 mutations on
                std::mt19937 back;
                markToEngine(plainMark, back);
                streamFromEngine(plain, back, plain.flagHigh);
                drawsRewind(draws, mark);
            }
            std::vector<Exchange> expected, got;
            streamMutation(plain, sites, rate, c.partners, expected);
            drawsMutation(draws, sites, c.partners, got);
            ASSERT_EQ(got.size(), expected.size()) << m;
            for (size_t k = 0; k < got.size(); k++) {
                ASSERT_EQ(got[k].first, expected[k].first) << m;
                ASSERT_EQ(got[k].second, expected[k].second) << m;
            }
        }
        EXPECT_GE(draws.pos, 2 * chunkWords);
        std::mt19937 after, plainAfter;
        drawsToEngine(draws, after);
        streamToEngine(plain, plainAfter);
        EXPECT_TRUE(after == plainAfter);
        drawsStop(draws);
        // With partner words every site takes, nearly all mutations come
        // from the hits; with half of them rejected, few can.
        if (std::string(c.name).find("rejected") == std::string::npos) {
            EXPECT_GT(draws.joined, 50 * draws.scannedAlone);
        }
    }
}

TEST(ChunkDraws, LanesGoOnWhileTheFirstProducerIsHeld) {
    // The producer of chunk 0 hands out the first chunk of every lane, each
    // a jump on from the one before. Held once lane 2 has its chunk, lanes
    // 1 and 2 go on without it: their producers scan chunks 1, 2, 9 and 10
    // (slots are free up to chunk 10), and chunk 10's producer hands its
    // lane on to chunk 18 in the place that held chunk 2's start, all
    // before the held producer jumps on from chunk 2 to chunk 3.
    DrawsAndPlain d;
    Signal chunk10;
    std::atomic<bool> held{false};
    d.hooks.laneStarted = [&](size_t lane) {
        if (lane == 2) held = chunk10.await();
    };
    d.hooks.slotFree = [&](uint64_t chunk) {
        if (chunk == 10) chunk10.raise();
    };
    d.start(mtJumpLaneCount);
    uint64_t chunk = ~0ull;
    while (d.draws.pos < 9 * chunkWords) {
        if (d.chunk() != chunk) {
            chunk = d.chunk();
            awaitProducers([&] { return drawsChunkReady(d.draws); });
        }
        if (!d.sameMutation()) break;
    }
    drawsStop(d.draws);
    EXPECT_TRUE(held) << "chunk 10 was not scanned while the first producer was held";
    EXPECT_GT(d.draws.joined, 50 * d.draws.scannedAlone);
}

TEST(ChunkDraws, ProducersPinnedAsFarAheadAsTheRingLets) {
    // Before each draw the test waits until the producers have scanned every
    // chunk whose slot the draws have let go of, so a slot let go of too
    // early is written over before the draws read it again. At each chunk's
    // end one mutation is sized to end on the last pair of the scan, so the
    // draws stand past the chunk's end while still on its scan, and go on
    // from the state it kept; marks, random setups and rewinds start the
    // stream from the kept states too.
    DrawsAndPlain d;
    d.start(3);
    const ChunkProducers& p = d.draws.producers;
    ::Setup list(DrawsAndPlain::sites, Basic);
    for (size_t k = 0; k < list.size(); k++) list[k] = static_cast<ProbeKind>(k % probeKindCount);
    for (int m = 0; d.draws.pos < 12 * chunkWords; m++) {
        uint64_t last = p.freeBelow.load() + p.ringSize - 1;
        ASSERT_TRUE(awaitProducers([&] { return d.chunkDone(last) && d.chunkDone(d.chunk()); }));
        if (m % 5003 == 0) d.markBoth();
        if (m % 5003 == 2500) d.rewindBoth();
        if (m % 3001 == 1000) {
            ASSERT_EQ(drawsRandomSetup(d.draws, list), streamRandomSetup(d.plain, list)) << m;
            continue;
        }
        size_t sites = DrawsAndPlain::sites;
        if (d.draws.onScan) {
            uint64_t offset = d.draws.pos - d.draws.chunk * chunkWords;
            uint64_t first = d.draws.segPairs + (offset - d.draws.segStart) / 2;
            uint64_t left = d.draws.scan->endPairs - first;  // pairs to the scan's end
            if (left >= 1 && left < sites - 1) sites = static_cast<size_t>(left + 1);
        }
        if (!d.sameMutation(sites)) break;
    }
    drawsStop(d.draws);
    // Alone only at chunk ends, after a random setup and after a rewind.
    EXPECT_GT(d.draws.joined, 10 * d.draws.scannedAlone);
}

TEST(ChunkDraws, ProducersHeldBehindTheDrawingThread) {
    // The producer of one chunk held, once the chunk's slot is free, until
    // the draws (scanning alone meanwhile) are at a given place; then, once
    // the producer is done with the chunk, the draws go on (from a mark in
    // the held chunk, if asked) and must still follow the plain stream.
    struct Case {
        const char* name;
        uint64_t held;     // the chunk
        uint64_t release;  // in stream words from the start
        bool backToHeld;   // rewind to a mark taken in the held chunk
    };
    const uint64_t ring = 3 + 3;  // the ring of three producers
    const Case cases[] = {
        {"scanned while the draws are half way through it: joined there", 2,
         2 * chunkWords + chunkWords / 2, false},
        {"passed over once the draws are a ring past it: its slot's next chunk waits", 0,
         (ring + 1) * chunkWords, false},
        // Its slot still holds the scan of the chunk a ring before.
        {"passed over: never read, even after a rewind into it", ring + 2, (ring + 4) * chunkWords,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawsAndPlain d;
        Signal go, done;
        // The chunk a ring on, which would take the held chunk's slot once
        // the draws have passed it, is held until the case is done.
        d.hooks.slotFree = [&](uint64_t chunk) {
            if (chunk == c.held) go.await();
            if (chunk == c.held + ring) done.await();
        };
        d.start(3);
        ASSERT_EQ(d.draws.producers.ringSize, ring);
        bool marked = false;
        while (d.draws.pos < c.release) {
            if (!marked && d.chunk() == c.held && d.draws.pos > c.held * chunkWords + 1000) {
                d.markBoth();
                marked = true;
            }
            if (!d.sameMutation()) break;
        }
        go.raise();
        ASSERT_TRUE(awaitProducers([&] { return d.chunkDone(c.held); }));
        if (c.backToHeld) {
            ASSERT_TRUE(marked);
            d.rewindBoth();
        }
        uint64_t end = d.chunk() + 3;
        uint64_t chunk = ~0ull;
        while (d.chunk() < end) {
            if (d.chunk() != chunk) {
                chunk = d.chunk();
                awaitProducers([&] { return drawsChunkReady(d.draws) || chunk < d.draws.producers.freeBelow.load(); });
            }
            if (!d.sameMutation()) break;
        }
        done.raise();
        drawsStop(d.draws);
    }
}

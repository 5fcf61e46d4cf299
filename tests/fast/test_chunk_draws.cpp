// The draws read from the producers' walks of the stream against the
// plain stream: the same exchanges, random setups and engine states,
// across chunk ends, after a stream put back, and with partner draws
// that sites reject.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "optimize/chunkdraws.h"

namespace {

struct DrawsCase {
    const char* name;
    double rate;
    std::vector<PartnerDraw> partners;
};

// Partner draws whose limit rejects half of all words (a real setup
// would need billions of entries for that), so that hits whose partner
// word some site rejects, and the drawing thread's own walk from them,
// come up all the time.
std::vector<PartnerDraw> halfRejected(size_t sites) {
    std::vector<PartnerDraw> draws(sites - 1);
    for (PartnerDraw& d : draws) d = PartnerDraw{1u << 26, 1ull << 31, 1ull << 38};
    return draws;
}

// Waits, up to a minute, for the producers to have walked the chunk the
// draws stand in, so that the test reads hits and does not only walk.
void awaitChunk(const SearchDraws& draws) {
    for (int k = 0; k < 60000 && !drawsChunkReady(draws); k++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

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
            EXPECT_GT(draws.joined, 50 * draws.walkedAlone);
        }
    }
}

TEST(ChunkDraws, DrawingThreadRunningAheadOfTheProducers) {
    // The producer of chunk 0 is held back while the drawing thread walks
    // on alone through the chunks after it, freeing their slots, and the
    // other producers walk the chunks after those: the one that comes to
    // chunk 0's slot must wait until chunk 0 is written, and the drawing
    // thread must never read a slot being written.
    const size_t sites = 104;
    std::vector<PartnerDraw> partners = partnerDraws(sites, sites);
    RateTest rate = rateTest(0.03125);
    for (int holdMs : {2, 5, 10, 20}) {
        SCOPED_TRACE(holdMs);
        std::mt19937 engine(77);
        DrawStream plain;
        streamFromEngine(plain, engine, static_cast<uint32_t>(rate.below >> 32));
        SearchDraws draws;
        draws.producers.beforeWalk = [holdMs](uint64_t chunk) {
            if (chunk == 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        };
        drawsStart(draws, engine, rate, partners, 3);
        std::vector<Exchange> expected, got;
        while (draws.pos < 16 * chunkWords) {
            expected.clear();
            got.clear();
            streamMutation(plain, sites, rate, partners, expected);
            drawsMutation(draws, sites, partners, got);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t k = 0; k < got.size(); k++) {
                ASSERT_EQ(got[k].first, expected[k].first);
                ASSERT_EQ(got[k].second, expected[k].second);
            }
        }
        drawsStop(draws);
    }
}

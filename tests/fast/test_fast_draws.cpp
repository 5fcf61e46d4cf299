// The stream draws of the fast search against the plain draws on
// randomEngine: same values, same number of engine words consumed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "optimize/fast/drawstream.h"
#include "optimize/random.h"
#include "test_support.h"

namespace {

// An engine whose next outputs are the given words (then those of a
// state padded with zeros): tempering is undone on each of them.
std::mt19937 engineYielding(const std::vector<uint32_t>& words) {
    MtState state{};
    for (size_t i = 0; i < words.size() && i < mtWords; i++) state.x[i] = mtUntemper(words[i]);
    state.next = 0;
    std::mt19937 engine;
    mtSetEngine(engine, state);
    return engine;
}

// Words following a test pair, each naming its own place.
const uint32_t marker = 0x5eed0000u;

}  // namespace

TEST(FastDraws, StreamYieldsTheEngineWordsAndHandsTheStateBack) {
    for (unsigned consumed : {0u, 1u, 623u, 624u, 625u, 1247u, 1248u, 20000u}) {
        SCOPED_TRACE(consumed);
        std::mt19937 reference(42u);
        reference.discard(consumed);
        DrawStream stream;
        streamFromEngine(stream, reference);
        // Refills of every size, so blocks are kept and moved in between.
        for (size_t count : {1u, 7u, 623u, 624u, 5000u, 31u, 12480u, 3u}) {
            streamRefill(stream, count);
            for (size_t k = 0; k < count; k++) ASSERT_EQ(streamWord(stream), reference());
            std::mt19937 handedBack;
            streamToEngine(stream, handedBack);
            ASSERT_TRUE(handedBack == reference);
        }
    }
}

TEST(FastDraws, EveryMarkingVariantTempersAndFlagsTheCandidateWordsByParity) {
    // Random words with the boundary values around high spread over every
    // place in a group, both parities and the last group of the block.
    const uint32_t highs[] = {0, 1, 0x07ffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
    for (uint32_t high : highs) {
        SCOPED_TRACE(high);
        std::mt19937 engine(high);
        std::vector<uint32_t> words(mtWords);
        for (uint32_t& w : words) w = engine();
        const uint32_t near[] = {high, high - 1, high + 1, 0, 0xffffffffu, 0xfffffffeu};
        for (size_t k = 0; k < mtWords; k += 5) words[k] = near[k % 6];
        for (MtMarkFunction mark : mtMarkVariants()) {
            // The bytes past the block must be left alone.
            std::vector<uint8_t> flags[2] = {std::vector<uint8_t>(mtFlagGroups + 8, 0xa5),
                                             std::vector<uint8_t>(mtFlagGroups + 8, 0xa5)};
            std::vector<uint32_t> state(mtWords), tempered(mtWords);
            for (size_t k = 0; k < mtWords; k++) state[k] = mtUntemper(words[k]);
            mark(state.data(), tempered.data(), flags[0].data(), flags[1].data(), high);
            ASSERT_EQ(tempered, words);
            for (size_t k = 0; k < mtWords; k++) {
                bool candidate = words[k] <= high || words[k] == 0xffffffffu;
                bool flagged = (flags[k % 2][k / 16] >> (k % 16 / 2)) & 1;
                ASSERT_EQ(flagged, candidate) << "word " << k << " = " << words[k];
            }
            for (int p = 0; p < 2; p++)
                for (size_t g = mtFlagGroups; g < flags[p].size(); g++) ASSERT_EQ(flags[p][g], 0xa5);
        }
    }
}

TEST(FastDraws, EveryNextBlockVariantGivesTheEngineWordsAndTheirFlags) {
    // Consecutive blocks from a fresh engine, so every word's successor and
    // its word 397 places on are read across the block; the flags against
    // fixed limits and against a word of the block, which must be marked.
    for (MtNextBlockFunction next : mtNextBlockVariants()) {
        std::mt19937 engine(2024u);
        MtState state = mtStateOf(engine);
        std::vector<uint32_t> words(mtWords);
        for (int block = 0; block < 12; block++) {
            SCOPED_TRACE(block);
            std::mt19937 ahead = engine;
            uint32_t limits[] = {0u, 0x07ffffffu, 0x80000000u, 0xfffffffeu};
            uint32_t high = block % 3 == 0 ? ahead() : limits[block % 4];
            std::vector<uint8_t> flags[2] = {std::vector<uint8_t>(mtFlagGroups + 8, 0xa5),
                                             std::vector<uint8_t>(mtFlagGroups + 8, 0xa5)};
            next(state.x, words.data(), flags[0].data(), flags[1].data(), high);
            for (size_t k = 0; k < mtWords; k++) {
                ASSERT_EQ(words[k], engine()) << "word " << k;
                bool candidate = words[k] <= high || words[k] == 0xffffffffu;
                bool flagged = (flags[k % 2][k / 16] >> (k % 16 / 2)) & 1;
                ASSERT_EQ(flagged, candidate) << "word " << k << " = " << words[k];
            }
            for (int p = 0; p < 2; p++)
                for (size_t g = mtFlagGroups; g < flags[p].size(); g++)
                    ASSERT_EQ(flags[p][g], 0xa5);
        }
    }
}

TEST(FastDraws, RateTestAgreesWithUniformRealAtTheBoundaryWords) {
    const double rates[] = {0.03125, 0.5, double(0.1f), 0.3, 1e-300, 0.0, -1.0, 1.0, 2.0,
                            std::nextafter(1.0, 0.0), 0.9999999,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::denorm_min()};
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        RateTest test = rateTest(rate);
        uint64_t t = test.below;
        std::vector<uint64_t> pairs = {0, 1, t, t + 1, redrawFrom - 1, redrawFrom, ~0ull};
        if (t > 0) pairs.push_back(t - 1);
        for (uint64_t x : pairs) {
            SCOPED_TRACE(x);
            // A redrawn pair is followed by the pair 1 (a hit for rates
            // above 2^-64), then by markers.
            std::vector<uint32_t> words = {uint32_t(x), uint32_t(x >> 32), 1, 0};
            for (uint32_t k = 0; k < 8; k++) words.push_back(marker + k);
            randomEngine = engineYielding(words);
            bool plainHit = uniformReal() < rate;
            uint32_t plainNext = randomEngine();
            DrawStream stream;
            streamFromEngine(stream, engineYielding(words));
            bool fastHit = streamRateHit(stream, test);
            EXPECT_EQ(fastHit, plainHit);
            EXPECT_EQ(streamWord(stream), plainNext);
        }
        // The threshold is the boundary itself: the pair below it hits,
        // the pair at it does not (unless every pair hits or none does).
        if (t > 0 && t < redrawFrom) {
            randomEngine = engineYielding({uint32_t(t - 1), uint32_t((t - 1) >> 32)});
            EXPECT_LT(uniformReal(), rate);
            randomEngine = engineYielding({uint32_t(t), uint32_t(t >> 32)});
            EXPECT_FALSE(uniformReal() < rate);
        }
    }
    resetGlobals();
}

TEST(FastDraws, PartnerReciprocalEqualsTheDivision) {
    for (size_t length : {2u, 3u, 103u, 150u, 1000u, 65537u, 100000u}) {
        std::vector<PartnerDraw> draws = partnerDraws(std::min<size_t>(length, 104), length);
        for (size_t i = 0; i < draws.size(); i++) {
            const PartnerDraw& d = draws[i];
            ASSERT_EQ(d.scaling, 4294967295u / (length - i));
            std::vector<uint64_t> xs = {0, 1, d.scaling - 1u, d.scaling, d.limit - 1, d.limit / 2};
            for (uint64_t q = 1; q < 40 && q * d.scaling < d.limit; q++) {
                xs.push_back(q * d.scaling - 1);
                xs.push_back(q * d.scaling);
            }
            for (uint64_t x : xs)
                ASSERT_EQ(partnerOf(d, uint32_t(i), uint32_t(x)), i + uint32_t(x) / d.scaling)
                    << "length " << length << " site " << i << " x " << x;
        }
    }
}

TEST(FastDraws, MutationAndRandomSetupMatchThePlainDraws) {
    struct DrawCase {
        std::vector<int> removed;
        size_t extra;  // probes beyond the number of sites
        double rate;
    };
    const DrawCase drawCases[] = {{{}, 0, 0.03125}, {{}, 0, 1.0}, {{}, 60, 0.3},
                                  {{101, 222, 516}, 5, 0.0}, {{}, 400, 0.03125}};
    // The scan on the words themselves, and on the candidate flags.
    enum Mode { wordScan, flagScan };
    for (const DrawCase& c : drawCases)
        for (Mode mode : {wordScan, flagScan}) {
            SCOPED_TRACE(c.rate);
            SCOPED_TRACE(mode);
            resetGlobals();
            useSites(c.removed);
            inventory.clear();
            for (size_t k = 0; k < sites.size() + c.extra; k++) inventory.push_back(ProbeKind(k % 21));
            randomEngine.seed(99u);
            RateTest test = rateTest(c.rate);
            DrawStream stream;
            streamFromEngine(stream, randomEngine,
                             mode == wordScan ? 0u : uint32_t(test.below >> 32));
            std::vector<PartnerDraw> partners = partnerDraws(sites.size(), inventory.size());
            std::vector<Exchange> exchanges;
            for (int round = 0; round < 150; round++) {
                ::Setup plain = randomSetup();
                ::Setup fast = streamRandomSetup(stream, inventory);
                ASSERT_EQ(fast, plain);
                for (int m = 0; m < 3; m++) {
                    mutateSetup(plain, c.rate);
                    exchanges.clear();
                    streamMutation(stream, sites.size(), test, partners, exchanges);
                    for (const Exchange& x : exchanges) std::swap(fast[x.first], fast[x.second]);
                    ASSERT_EQ(fast, plain);
                }
            }
            std::mt19937 handedBack;
            streamToEngine(stream, handedBack);
            EXPECT_TRUE(handedBack == randomEngine);
        }
    resetGlobals();
}

TEST(FastDraws, PartnerRejectionsAndRedrawsMatchThePlainDraws) {
    // Three sites and five entries: site 0 draws its partner from 5
    // values (words from 2^32 - 1 on are rejected), site 1 from 4 (from
    // 2^32 - 4 on). A pair hits at rate 0.5 when its high word is below
    // 2^31, and all ones twice is redrawn.
    const uint32_t ones = 0xffffffffu;
    const std::vector<std::vector<uint32_t>> cases = {
        {0, 0, ones, ones, 0xc0000000u, 0, 5, 0xfffffffcu, 0xfffffffeu, 0x80000000u},  // rejections at both sites
        {ones, ones, 3, 1, ones, 0x40000000u, 0, 0x80000000u},  // redraw, rejection, miss
        {0, 0, ones, ones, ones, ones, ones, ones, ones, 0xc0000000u, 1, 1, 0xfffffffdu, 0x40000000u},
        {0x12345678u, 0x7fffffffu, 0xc0000000u, ones, 0x80000000u},  // no rejection, last pair misses
    };
    for (size_t c = 0; c < cases.size(); c++) {
        SCOPED_TRACE(c);
        resetGlobals();
        sites.resize(3);
        inventory = {ProbeKind(0), ProbeKind(1), ProbeKind(2), ProbeKind(3), ProbeKind(4)};
        std::vector<uint32_t> words = cases[c];
        for (uint32_t k = 0; k < 8; k++) words.push_back(marker + k);
        RateTest test = rateTest(0.5);
        randomEngine = engineYielding(words);
        ::Setup plain = inventory;
        mutateSetup(plain, 0.5);
        uint32_t plainNext = randomEngine();
        DrawStream stream;
        streamFromEngine(stream, engineYielding(words), uint32_t(test.below >> 32));
        std::vector<Exchange> exchanges;
        streamMutation(stream, sites.size(), test, partnerDraws(sites.size(), inventory.size()),
                       exchanges);
        ::Setup fast = inventory;
        for (const Exchange& x : exchanges) std::swap(fast[x.first], fast[x.second]);
        EXPECT_EQ(fast, plain);
        EXPECT_EQ(streamWord(stream), plainNext);
        EXPECT_NE(fast, inventory);
    }
    resetGlobals();
}

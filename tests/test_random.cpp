// The random draws of the search: which engine values they consume and
// what they make of them.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "optimize/random.h"
#include "test_support.h"

namespace {
// The state word behind an MT19937 output word: each step of the
// tempering undone from its top (or bottom) bits outwards.
uint32_t untemper(uint32_t y) {
    // The steps are undone in reverse order of the tempering. One pass is enough here because 18
    // is more than half of 32 bits.
    y ^= y >> 18;
    // One pass is enough here too: the lowest bit of the mask is bit 17, and shifted by 15 again
    // it leaves the word.
    y ^= (y << 15) & 0xefc60000u;
    uint32_t z = y;
    // Each pass settles seven more low bits, so five passes cover the word (5 × 7 = 35).
    for (int k = 0; k < 5; k++) z = y ^ ((z << 7) & 0x9d2c5680u);
    y = z;
    z = y;
    // The same from the top, eleven bits a pass: 3 × 11 = 33.
    for (int k = 0; k < 3; k++) z = y ^ (z >> 11);
    return z;
}

// Counts the values an operation takes from randomEngine by stepping a
// copy of the engine until it is in the same state.
int consumedSince(std::mt19937 before) {
    for (int n = 0; n < 100000; n++) {
        // Compared before stepping, so an operation that draws nothing gives 0. The -1 after
        // 100000 steps matches no expected count.
        if (before == randomEngine) return n;
        before();
    }
    return -1;
}
}  // namespace

class RandomTest : public ProgramStateTest {
protected:
    // Puts randomEngine into a state whose next outputs are these values
    // (then the values of a regenerated state). The state is set through
    // the engine's text form: 624 words and the position in them.
    void engineWillYield(const std::vector<uint32_t>& values) {
        // An ASSERT in this helper leaves only the helper; the calling test goes on with its
        // failure recorded.
        ASSERT_LE(values.size(), 624u);
        std::ostringstream state;
        for (size_t k = 0; k < 624; k++) state << (k < values.size() ? untemper(values[k]) : 1u) << ' ';
        // Position 0 makes the first word the next one to be tempered and returned.
        state << 0;
        std::istringstream in(state.str());
        in >> randomEngine;
        ASSERT_FALSE(in.fail());
        // The check runs on a copy, so randomEngine itself still stands before the first value.
        std::mt19937 probe = randomEngine;
        for (uint32_t v : values) ASSERT_EQ(probe(), v) << "the engine state cannot be set up";
    }
};

TEST_F(RandomTest, EngineFacts) {
    std::mt19937 fresh;
    EXPECT_EQ(fresh(), 3499211612u);
    EXPECT_EQ(fresh(), 581869302u);
    EXPECT_TRUE(std::mt19937() == std::mt19937(5489));

    randomEngine = std::mt19937();
    std::mt19937 before = randomEngine;
    double r = uniformReal();
    // The first output is the low half and the second the high half of a 64-bit number, which is
    // divided by 2^64; here the result is about 0.1355.
    EXPECT_EQ(r, (3499211612.0 + 581869302.0 * 4294967296.0) / 18446744073709551616.0);
    EXPECT_EQ(consumedSince(before), 2);
}

TEST_F(RandomTest, UniformIntRejectsTheTopOfTheRange) {
    struct Case {
        uint32_t low, high;
        std::vector<uint32_t> values;
        uint32_t result;
        int consumed;
    };
    // With n values in the range, scaling is 4294967295 / n; draws from scaling × n upwards are
    // rejected, others give low + x / scaling. For 3..8, n is 6, scaling 715827882 and the limit
    // 4294967292: the first two draws are refused, and 12 gives 3. A range of one value still
    // takes a draw.
    const Case cases[] = {
        {0, 1, {4294967294u, 4294967295u, 2147483646u}, 0, 3},
        {0, 1, {2147483647u}, 1, 1},
        {0, 1, {4294967293u}, 1, 1},
        {0, 1, {0}, 0, 1},
        {7, 7, {4294967295u, 4294967294u}, 7, 2},
        {7, 7, {0}, 7, 1},
        {0, 2, {4294967295u, 4294967294u}, 2, 2},
        {10, 12, {1431655765u}, 11, 1},
        {10, 12, {1431655764u}, 10, 1},
        {5, 104, {4294967200u, 4294967199u}, 104, 2},
        {0, 4294967294u, {4294967295u, 4294967294u}, 4294967294u, 2},
        {3, 8, {4294967295u, 4294967292u, 12}, 3, 3},
        {3, 8, {4294967291u}, 8, 1},
    };
    for (const Case& c : cases) {
        engineWillYield(c.values);
        std::mt19937 before = randomEngine;
        EXPECT_EQ(uniformInt(c.low, c.high), c.result) << c.low << ".." << c.high;
        EXPECT_EQ(consumedSince(before), c.consumed) << c.low << ".." << c.high;
    }
}

TEST_F(RandomTest, UniformRealTakesLowHalfFirstAndRedrawsAtOne) {
    const double two64 = 18446744073709551616.0;
    struct Case { std::vector<uint32_t> values; double result; int consumed; };
    // Doubles just below 2^64 are 2048 apart. 2^64 - 1025 therefore rounds down and gives 1 -
    // 2^-53, while 2^64 - 1024 lies halfway, rounds up to 2^64 and would give 1, so both halves
    // are drawn again.
    const Case cases[] = {
        {{0, 0}, 0.0, 2},
        {{1, 0}, 1.0 / two64, 2},
        {{0, 1}, 4294967296.0 / two64, 2},
        {{4294966271u, 4294967295u}, 1.0 - std::ldexp(1.0, -53), 2},
        {{4294967295u, 4294967295u, 5, 0}, 5.0 / two64, 4},
        {{4294966272u, 4294967295u, 0, 0}, 0.0, 4},
    };
    for (const Case& c : cases) {
        engineWillYield(c.values);
        std::mt19937 before = randomEngine;
        double r = uniformReal();
        EXPECT_EQ(r, c.result) << c.values[0] << "," << c.values[1];
        EXPECT_LT(r, 1.0);
        EXPECT_EQ(consumedSince(before), c.consumed) << c.values[0] << "," << c.values[1];
    }
}

TEST_F(RandomTest, RandomSetupShufflesUpwards) {
    for (ProbeKind k = 0; k < probeKindCount; k++) inventory.push_back(k);
    // Repeated kinds make sure that the shuffle keeps every copy.
    inventory.insert(inventory.end(), {MiningG1, MiningG1, Storage});
    randomEngine.seed(2024);
    std::mt19937 replay = randomEngine;
    ::Setup expected = inventory;
    // Replays the shuffle by hand: entry i changes places with one of 0..i, itself included, so 24
    // entries take 23 draws.
    for (uint32_t i = 1; i < expected.size(); i++) {
        uint32_t scaling = 4294967295u / (i + 1);
        uint32_t x = replay();
        // The replay has no redraw loop. If another seed is chosen and meets a rejected draw, the
        // test stops here instead of reporting a wrong shuffle.
        ASSERT_LT(x, scaling * (i + 1)) << "this seed makes no rejection";
        std::swap(expected[i], expected[x / scaling]);
    }
    ::Setup setup = randomSetup();
    EXPECT_EQ(setup, expected);
    EXPECT_TRUE(randomEngine == replay);
    ::Setup sortedSetup = setup, sortedInventory = inventory;
    std::sort(sortedSetup.begin(), sortedSetup.end());
    std::sort(sortedInventory.begin(), sortedInventory.end());
    EXPECT_EQ(sortedSetup, sortedInventory);
}

TEST_F(RandomTest, RandomSetupOfZeroOrOneEntryDrawsNothing) {
    std::mt19937 before = randomEngine;
    EXPECT_TRUE(randomSetup().empty());
    inventory = {ResearchG3};
    EXPECT_EQ(randomSetup(), (::Setup{ResearchG3}));
    EXPECT_TRUE(randomEngine == before);
}

TEST_F(RandomTest, MutationRateZeroDrawsARealPerSiteButOne) {
    ::Setup setup(110, Basic);
    for (size_t k = 0; k < setup.size(); k++) setup[k] = static_cast<ProbeKind>(k % 21);
    ::Setup original = setup;
    std::mt19937 before = randomEngine;
    mutateSetup(setup, 0.0);
    EXPECT_EQ(setup, original);
    // One real for each of the 104 sites but the last, two outputs each: 206 in all. No real is
    // below 0, so no partner is drawn.
    EXPECT_EQ(consumedSince(before), 2 * 103);
}

TEST_F(RandomTest, MutationRateOneExchangesEveryPlacedSiteButTheLast) {
    sites.resize(6);
    ::Setup setup = {MiningG1, MiningG2, MiningG3, MiningG4, MiningG5, MiningG6, Storage, Duplicator};
    randomEngine.seed(99);
    std::mt19937 replay = randomEngine;
    ::Setup expected = setup;
    for (uint32_t i = 0; i + 1 < 6; i++) {
        replay();
        replay();  // the real, always below 1
        // The partner comes from site i up to the end of the setup, so the two entries beyond the
        // six sites can be placed as well: 8 choices for site 0, 4 for site 4.
        uint32_t range = static_cast<uint32_t>(expected.size()) - i;
        uint32_t scaling = 4294967295u / range;
        uint32_t x = replay();
        ASSERT_LT(x, scaling * range) << "this seed makes no rejection";
        std::swap(expected[i], expected[i + x / scaling]);
    }
    mutateSetup(setup, 1.0);
    EXPECT_EQ(setup, expected);
    EXPECT_TRUE(randomEngine == replay);
    mutateSetup(setup, 7.5);  // any rate of 1 or more
    // replay equals the engine as it stood before this second call. Five sites take two outputs
    // for the real and one for the partner, 15 together.
    EXPECT_EQ(consumedSince(replay), 5 * 3);
}

TEST_F(RandomTest, MutationComparesStrictlyAndMayReachTheReserve) {
    sites.resize(4);
    ::Setup setup = {MiningG1, MiningG2, MiningG3, MiningG4, Storage, Duplicator};
    // Low halves come first. Site 0 has 6 choices and scaling 715827882, so 2147483646 gives
    // offset 3. Site 2 has 4 choices and the limit 4294967292: 4294967293 is refused, and
    // 4294967291 gives offset 3, entry 5.
    engineWillYield({
        0, 0x7FFFFFFFu, 2147483646u,  // site 0: just below 0.5, exchange with 3
        0, 0x80000000u,               // site 1: exactly 0.5, no exchange
        5, 0, 4294967293u, 4294967291u,  // site 2: exchange with 5, after one rejection
        0, 0xFFFFFFFFu,               // the last site's real is never drawn
    });
    std::mt19937 before = randomEngine;
    mutateSetup(setup, 0.5);
    EXPECT_EQ(setup, (::Setup{MiningG4, MiningG2, Duplicator, MiningG1, Storage, MiningG3}));
    EXPECT_EQ(consumedSince(before), 9);
}

TEST_F(RandomTest, FewerThanTwoSitesDrawNothing) {
    std::mt19937 before = randomEngine;
    sites.resize(1);
    ::Setup setup = {MiningG1, Storage, Duplicator};
    mutateSetup(setup, 1.0);
    // With no sites at all, a loop bound of size() - 1 would wrap around to a huge number; the
    // bound has to hold for zero too.
    sites.clear();
    mutateSetup(setup, 1.0);
    EXPECT_EQ(setup, (::Setup{MiningG1, Storage, Duplicator}));
    EXPECT_TRUE(randomEngine == before);
}

TEST_F(RandomTest, BrokenPreconditionsAreAssertions) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ::Setup empty;
    // The pattern looks for the source path and the asserted expression, so rewording the
    // assertion breaks the test, and a build with NDEBUG has no assertion to die from.
    EXPECT_DEATH(mutateSetup(empty, 0.5), "src/optimize.*!setup.empty\\(\\)");
    ::Setup shorter(103, Basic);
    // 103 entries are one fewer than the 104 sites, the smallest shortfall.
    EXPECT_DEATH(mutateSetup(shorter, 0.5), "src/optimize.*setup.size\\(\\) >= sites.size\\(\\)");
}

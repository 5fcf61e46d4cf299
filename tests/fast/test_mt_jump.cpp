// The jumps of the MT19937 block state against mtTwist applied as many
// times, and an engine made from a jumped state against one advanced by
// discard().
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "optimize/fast/mtjump.h"

namespace {

typedef std::array<uint32_t, mtWords> Block;
typedef void (*JumpFunction)(const uint32_t*, uint32_t*);

// The words of an engine's state.
Block blockOf(const std::mt19937& engine) {
    MtState state = mtStateOf(engine);
    Block block;
    std::copy(state.x, state.x + mtWords, block.begin());
    return block;
}

// Success if the blocks agree word for word, else the first word apart.
::testing::AssertionResult sameBlock(const Block& expected, const Block& actual) {
    for (size_t k = 0; k < mtWords; k++)
        if (expected[k] != actual[k])
            return ::testing::AssertionFailure() << "word " << k << ": expected " << expected[k]
                                                 << ", got " << actual[k];
    return ::testing::AssertionSuccess();
}

struct Start {
    std::string name;
    Block block;
};

// States to jump from: real blocks, and states no twist can make, whose
// oldest word has low bits that the twists drop.
std::vector<Start> jumpStarts() {
    std::vector<Start> starts;
    // A seeded engine before its first twist: word 0 is the seed.
    starts.push_back({"seed 5489 untwisted", blockOf(std::mt19937(5489u))});
    std::mt19937 engine(20240611u);
    engine();
    starts.push_back({"seed 20240611 block 0", blockOf(engine)});
    Block arbitrary;
    std::mt19937 words(77u);
    for (uint32_t& w : arbitrary) w = static_cast<uint32_t>(words());
    starts.push_back({"arbitrary words", arbitrary});
    // Nothing but the bits the first twist drops: every block after is 0.
    Block lowBits{};
    lowBits[0] = 0x7fffffffu;
    starts.push_back({"low bits of word 0 alone", lowBits});
    return starts;
}

}  // namespace

TEST(MtJump, JumpsEqualTheTwistsWordForWord) {
    for (const Start& start : jumpStarts()) {
        SCOPED_TRACE(start.name);
        Block chunk = start.block;
        for (size_t b = 0; b < mtChunkBlocks; b++) mtTwist(chunk.data());
        Block lanes = chunk;
        for (size_t b = mtChunkBlocks; b < mtJumpLaneCount * mtChunkBlocks; b++) mtTwist(lanes.data());

        Block jumped;
        mtJumpChunk(start.block.data(), jumped.data());
        EXPECT_TRUE(sameBlock(chunk, jumped)) << "one chunk";
        mtJumpLanes(start.block.data(), jumped.data());
        EXPECT_TRUE(sameBlock(lanes, jumped)) << "the lanes";

        // In place: from is to.
        Block inPlace = start.block;
        mtJumpChunk(inPlace.data(), inPlace.data());
        EXPECT_TRUE(sameBlock(chunk, inPlace)) << "one chunk in place";
        inPlace = start.block;
        mtJumpLanes(inPlace.data(), inPlace.data());
        EXPECT_TRUE(sameBlock(lanes, inPlace)) << "the lanes in place";
    }
}

// mtSetEngine takes the index of the next word to temper: 0 makes the
// engine return the jumped block itself, 624 the block after it.
TEST(MtJump, JumpedEngineGoesOnAsTheDiscardedOne) {
    struct Case {
        const char* name;
        JumpFunction jump;
        size_t blocks;
        uint32_t seed;
        size_t next;
    };
    // discard() twists with a scalar loop: one lanes case, the slowest.
    const Case cases[] = {
        {"chunk, next 0", mtJumpChunk, mtChunkBlocks, 5489u, 0},
        {"chunk, next 624", mtJumpChunk, mtChunkBlocks, 987654321u, mtWords},
        {"lanes, next 0", mtJumpLanes, mtJumpLaneCount * mtChunkBlocks, 5489u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 engine(c.seed);
        engine();  // twists: the state is block 0
        MtState state = mtStateOf(engine);
        c.jump(state.x, state.x);
        state.next = c.next;
        mtSetEngine(engine, state);

        std::mt19937 reference(c.seed);
        reference.discard(mtWords * c.blocks + c.next);
        // Past the next twist, so that the whole state is compared.
        for (size_t k = 0; k < 2 * mtWords + 5; k++) ASSERT_EQ(engine(), reference()) << "word " << k;
    }
}

// mtjump.h - the MT19937 block state a whole chunk of the stream ahead.
//
// The search's threads each generate their own far part of the one
// std::mt19937 stream, so each needs the block state a fixed number of
// blocks ahead without twisting its way there. A jump of any distance
// costs about 0.4 ms here, as much as 8000 twists with AVX-512: little
// gain over twisting one chunk (8192 blocks), eight times less for
// mtJumpLanes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "optimize/fast/mtblock.h"

// A chunk of the stream: 8192 blocks, 5,111,808 words.
const size_t mtChunkBlocks = 8192;
// The chunks one mtJumpLanes call skips, one for each lane (the name
// mtJumpLanes is the function's).
const size_t mtJumpLaneCount = 8;

// Writes to the 624 words of block state b + mtChunkBlocks, given those
// of block b (the untempered words std::mt19937 holds right after the
// twist that made the block): word for word what mtTwist applied
// mtChunkBlocks times gives, whatever the 624 words are. to may be from
// itself, or overlap it: from is read only before to is written.
void mtJumpChunk(const uint32_t* from, uint32_t* to);

// As mtJumpChunk, mtJumpLaneCount chunks ahead: block b + 65536.
void mtJumpLanes(const uint32_t* from, uint32_t* to);

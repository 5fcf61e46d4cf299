// mtproducer.cpp - the generating thread and its ring of chunks.
#include "optimize/mtproducer.h"


static void produce(MtProducer& p) {
    for (uint64_t seq = 0;; seq++) {
        // The slot is free once the consumer released the chunk that was
        // chunkRing numbers before.
        gateWait(p.ringFull, [&] { return p.quit.load() || seq < p.released.load() + chunkRing; });
        if (p.quit.load()) return;
        MtChunk& chunk = p.chunks[seq % chunkRing];
        for (size_t b = 0; b < chunkBlocks; b++) {
            size_t at = (chunkPrefixBlocks + b) * mtWords;
            mtTwist(p.state.x);
            mtTemper(p.state.x, chunk.words.data() + at);
            mtMarkCandidates(chunk.words.data() + at, chunk.flags.data() + at / 16, p.flagHigh);
        }
        chunk.filled.store(seq + 1);
    }
}

void startProducer(MtProducer& p, const MtState& state, uint32_t flagHigh) {
    size_t words = (chunkPrefixBlocks + chunkBlocks) * mtWords;
    for (MtChunk& c : p.chunks) {
        c.words.assign(words, 0);
        c.flags.assign(words / 16 + 4, 0);  // + 4: flag windows read 64 bits
        c.filled.store(0);
    }
    p.state = state;
    p.flagHigh = flagHigh;
    p.released.store(0);
    p.quit.store(false);
    p.thread = std::thread(produce, std::ref(p));
}

void stopProducer(MtProducer& p) {
    p.quit.store(true);
    gateNotify(p.ringFull);
    if (p.thread.joinable()) p.thread.join();
}

MtChunk& takeChunk(MtProducer& p, uint64_t seq) {
    MtChunk& chunk = p.chunks[seq % chunkRing];
    gateWait(p.starved, [&] { return chunk.filled.load() == seq + 1; });
    return chunk;
}

// No notification: the producer wakes from its nap by itself, and the
// drawing thread does not pay for waking it.
void releaseChunk(MtProducer& p) { p.released.fetch_add(1); }

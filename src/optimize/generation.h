// generation.h - one generation of the fast search: the offspring of
// every parent drawn in order on the calling thread, scored by the worker
// pool from the parent's cached evaluation.
//
// Draws stay in the plain search's order: all draws of parent k's
// offspring, then (if it is replaced) those of its new random setup, then
// parent k + 1's. Whether a parent at the age limit is replaced is only
// known once its offspring are scored, so the drawing thread waits for
// (and helps with) that parent's scores before it draws on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "evalcache.h"
#include "optimize/drawstream.h"
#include "optimize/parallel.h"

// A member of the population with its evaluation.
struct Member {
    double score = 0;
    int32_t age = 0;
    EvalCache cache;  // cache.setup is the member's setup
};

// The offspring drawn from one parent: the exchanges of offspring o are
// exchanges[ends[o - 1] .. ends[o]).
struct OffspringBatch {
    std::vector<Exchange> exchanges;
    std::vector<uint32_t> ends;
};

// What scoring a parent's offspring gave.
struct ParentOutcome {
    bool improved = false;
    bool replaced = false;  // at the age limit and not improved
    double bestScore = 0;
};

// One worker's reusable memory.
struct WorkerMemory {
    EvalScratch scratch;
    Setup child;
    std::vector<uint32_t> touched;
};

struct FastSearch {
    EvalNetwork net;
    Setup inventoryList;
    RateTest rate;
    DrawStream stream;
    std::vector<PartnerDraw> partners;
    std::vector<Member> population, next;
    std::vector<OffspringBatch> batches;
    std::vector<ParentOutcome> outcomes;
    std::unique_ptr<std::atomic<uint32_t>[]> scoredIn;  // generation that scored parent k
    std::vector<WorkerMemory> workers;
    WorkPool pool;
    uint64_t firstJob = 0;  // job number of parent 0 in this generation
    uint32_t generation = 0;
};

// Takes the settings, site table, inventory and randomEngine as they are,
// starts the workers and draws the initial population.
void startSearch(FastSearch& search);

// Runs one generation: population becomes the next generation; returns
// the number of replaced members.
uint32_t runGeneration(FastSearch& search);

// Stops the workers and leaves randomEngine after the last draw.
void endSearch(FastSearch& search);

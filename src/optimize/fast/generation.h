// generation.h - one generation of the fast search: the offspring of
// every parent drawn in order on the calling thread, scored by the worker
// pool from the parent's cached evaluation.
//
// Draws stay in the plain search's order: all draws of parent k's
// offspring, then (if it is replaced) those of its new random setup, then
// parent k + 1's. Whether a parent at the age limit is replaced is only
// known once its offspring are scored: the drawing thread guesses that it
// is, draws on, and holds its jobs back until the scores settle the guess
// (see generation.cpp).
//
// A job is up to offspringPerJob offspring of one parent. Jobs live in a
// ring of slots that the drawing thread reuses once scored, so memory
// does not grow with --offsprings or --population: members keep only
// their setups, and each worker builds the cache of the parent it scores.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "optimize/fast/evaloffspring.h"
#include "optimize/fast/chunkdraws.h"
#include "optimize/fast/drawstream.h"
#include "optimize/fast/parallel.h"

struct Member {
    double score = 0;
    int32_t age = 0;
    Setup setup;
    uint64_t version = 0;  // new whenever setup changes
};

// The cache of one member's evaluation, kept across generations: a stuck
// member (most of them late in a search) is scored from the same setup
// generation after generation, and rebuilding its cache was 10% of a
// single-threaded search. builtFor is the member version it holds; the
// lock is for the jobs of one parent that run on several workers at once.
struct MemberCache {
    std::mutex lock;
    uint64_t builtFor = 0;
    EvalCache cache;
};
// Members past this many share the workers' caches instead (about 17 KB
// each on the full site table).
const size_t maxMemberCaches = 256;

// 128 offspring take a worker about 80 microseconds: long enough that
// handing out jobs costs little, short enough that several workers share
// one parent at the age limit.
const uint32_t offspringPerJob = 128;

// Words of a slot, written with streaming stores (see drawJob).
struct SlotWords {
    std::unique_ptr<uint32_t[]> words;
    size_t capacity = 0;
};

// What a job is, at the start of its slot's words.
struct JobHeader {
    uint64_t parent;
    uint32_t firstOffspring;
    uint32_t offspring;
    uint32_t exchangeCount;
    uint32_t unused[3];  // the exchanges after it stay 16-byte aligned
};
const size_t jobHeaderWords = sizeof(JobHeader) / sizeof(uint32_t);

// The offspring drawn for one job, all in its words: the header, the
// exchanges (pairs of words), then the end of each offspring's exchanges,
// counted in exchanges. The drawing thread writes them with streaming
// stores only; a header in ordinary fields cost it a cache miss per job,
// the line coming back from the worker that read it last.
struct OffspringJob {
    SlotWords data;
};

// The best offspring of a parent so far, over the jobs scored: the
// highest score above the parent's, first in drawing order among equals.
struct alignas(64) ParentBest {
    std::mutex lock;
    bool found = false;
    double score = 0;
    uint32_t offspring = 0;
    std::vector<Exchange> exchanges;
    std::atomic<uint32_t> jobsLeft{0};
    bool replaced = false;  // at the age limit and not improved
};

// One worker's reusable memory; cacheOf is the member version in cache.
struct WorkerMemory {
    EvalCache cache;
    uint64_t cacheOf = ~0ull;
    EvalScratch scratch;
    Setup child;
    std::vector<uint32_t> touched;
};

// The guess that a parent at the age limit is replaced (generation.cpp);
// jobs from firstJob on are held back until it is settled.
struct ReplacementGuess {
    bool active = false;
    size_t parent = 0;
    uint64_t firstJob = 0;
    DrawsMark mark;  // the draws before the replacement
};

struct FastSearch {
    EvalNetwork net;
    Setup inventoryList;
    RateTest rate;
    SearchDraws draws;
    std::vector<PartnerDraw> partners;
    std::vector<Member> population, next;
    std::unique_ptr<MemberCache[]> memberCaches;  // for the first maxMemberCaches members
    uint64_t versions = 0;  // member versions handed out
    std::unique_ptr<ParentBest[]> bests;
    std::vector<OffspringJob> slots;
    std::vector<Exchange> drawn;     // the drawing thread's copy of a job, after room for its header
    std::vector<uint32_t> drawnEnds;
    std::vector<uint32_t> slotGeneration;  // the generation each slot's job belongs to
    std::unique_ptr<std::atomic<uint64_t>[]> slotDone;  // 1 + number of the job scored
    std::vector<WorkerMemory> workers;
    WorkPool pool;
    uint64_t jobs = 0;  // jobs drawn
    size_t drawnAhead = 0;  // parents of the next generation whose jobs are drawn
    DrawsMark beforeAhead;  // the draws before them
    ReplacementGuess guess;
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

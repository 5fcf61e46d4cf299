// hillclimb.h - the population search for the best placement.
#pragma once

#include <cstdint>
#include <string>

#include "setup.h"

struct Solution {
    double score = 0;
    int32_t age = 0;  // generations without improvement
    Setup setup;
};

// Runs the whole search with the current settings, inventory and site
// table, printing the header and progress on the log stream and the best
// placement with its output and score on standard output. Throws when the
// population is 0 or does not fit in memory (checkPopulation). Runs the
// fast path (optimize/fast/fastpath.h), whose
// offspring are scored on settings.threads workers; the output does not
// depend on their number. Returns the solution printed.
Solution hillClimb();

// The same search, drawing and evaluating with the plain functions of
// random.h and evaluate.h, on one thread: the reference for hillClimb.
Solution hillClimbPlain();

// What a member of the population takes at most beside its setups: its
// record in the population and in the next generation and, on the fast
// path, the record of its best offspring and the polish's pointer to it
// (232 bytes there, checked where they are defined).
const uint64_t memberRecordBytes = 256;

// The most memory a population of this many members takes with setups of
// this many probes, in bytes: the members' records, and each member's
// setup in the population and in the next generation (with the
// allocator's header).
uint64_t populationBytes(uint64_t population, uint64_t probes);

// Throws when the population is empty, or when it needs more than the
// available bytes (naming the option): before the search starts, not as a
// bare bad_alloc or gigabytes of swapping in the middle of it.
void checkPopulation(uint64_t available);

// A score as the progress and score lines write it: 9 significant digits.
std::string formatScore(double score);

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
// population is 0. Runs the fast path (optimize/fast/fastpath.h), whose
// offspring are scored on settings.threads workers; the output does not
// depend on their number. Returns the solution printed.
Solution hillClimb();

// The same search, drawing and evaluating with the plain functions of
// random.h and evaluate.h, on one thread: the reference for hillClimb.
Solution hillClimbPlain();

// A score as the progress and score lines write it: 9 significant digits.
std::string formatScore(double score);

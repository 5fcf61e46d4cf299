// climbloop.h - the parts of the search its two forms share: the header,
// the generation loop with its progress lines, and the closing report.
// The plain search (hillclimb.cpp) and the fast one (fast/fastclimb.cpp)
// differ only in how one generation is drawn and scored.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "optimize/hillclimb.h"
#include "options.h"
#include "stopflag.h"

// The search header on the log stream.
void printSearchHeader();

// The progress line before generation i.
void printProgress(uint32_t i, const Solution& best, const Solution& worst, uint32_t killed);

// The stop message if a stop was asked for, the best placement, its
// output and score.
void printClosingReport(const Solution& best);

// Position of the last candidate with the highest score, and of the first
// with the lowest.
template <class Candidate>
size_t bestPosition(const std::vector<Candidate>& generation) {
    size_t best = 0;
    for (size_t k = 1; k < generation.size(); k++)
        if (generation[k].score >= generation[best].score) best = k;
    return best;
}

template <class Candidate>
size_t worstPosition(const std::vector<Candidate>& generation) {
    size_t worst = 0;
    for (size_t k = 1; k < generation.size(); k++)
        if (generation[k].score < generation[worst].score) worst = k;
    return worst;
}

// The generation loop of both searches: a progress line for the
// generation before, one more generation (nextGeneration updates
// population and returns the number of members it replaced), the
// generation's best and worst, as solutionOf gives them. Returns the best
// solution ever seen, or the best of the initial population when no
// generation ran.
template <class Candidate>
Solution runGenerations(const std::vector<Candidate>& population,
                        const std::function<uint32_t()>& nextGeneration,
                        Solution (*solutionOf)(const Candidate&)) {
    Solution best, worst, bestEver;
    bool generationDone = false;
    uint32_t i = 0, killed = 0;
    while (settings.iterations > 0 && !stopRequested.load()) {
        i++;
        printProgress(i, best, worst, killed);
        killed = nextGeneration();
        worst = solutionOf(population[worstPosition(population)]);
        best = solutionOf(population[bestPosition(population)]);
        // The first generation's best is taken whatever its score, so a
        // search whose scores are all negative still reports a placement.
        if (!generationDone || best.score > bestEver.score) bestEver = best;
        generationDone = true;
        if (i >= settings.iterations) break;
    }
    if (!generationDone) bestEver = solutionOf(population[bestPosition(population)]);
    return bestEver;
}

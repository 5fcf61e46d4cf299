// fastclimb.cpp - the fast path's search: the plain search's generation
// loop (climbloop.h) over generations drawn and scored by generation.h,
// then the polish of --polish (polish.h).
#include "optimize/climbloop.h"
#include "optimize/fast/fastpath.h"
#include "optimize/fast/generation.h"
#include "optimize/fast/polish.h"

// The population's memory is checked against memberRecordBytes a member
// before the search starts (checkPopulation).
static_assert(2 * sizeof(Member) + sizeof(ParentBest) + sizeof(const Setup*) <= memberRecordBytes,
              "a member's records outgrew the population's memory estimate");

static Solution solutionOfMember(const Member& member) {
    Solution s;
    s.score = member.score;
    s.age = member.age;
    s.setup = member.setup;
    return s;
}

Solution hillClimbFast() {
    printSearchHeader();
    FastSearch search;
    startSearch(search);
    std::function<uint32_t()> nextGeneration = [&search] { return runGeneration(search); };
    Solution bestEver = runGenerations(search.population, nextGeneration, solutionOfMember);
    endSearch(search);
    // An interrupt during the search skips the polish.
    if (settings.polish > 0 && !stopRequested.load()) {
        std::vector<PolishStart> starts;
        for (const Member& m : search.population) starts.push_back({m.score, &m.setup});
        bestEver = polishSolution(bestEver, starts, settings.polish);
    }
    printClosingReport(bestEver);
    return bestEver;
}

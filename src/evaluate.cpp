// evaluate.cpp - the plain evaluation of a placement.
//
// Precision matters here: factors are doubles, but the last
// multiplication by a site's rate and every addition to a running total
// are done in long double (the x87 80-bit format) and truncated from
// there, so a Research probe on a rate-250 site adds 74, not 75.
#include "evaluate.h"

#include <deque>

#include "options.h"
#include "sites.h"

ChainWork mainChainWork;

// [SECTION] Chains and boosts

int chainSize(int site, const Setup& setup, ChainWork& work) {
    std::vector<char>& visited = work.visited;
    std::deque<int>& queue = work.queue;
    visited.assign(setup.size(), 0);
    queue.clear();
    ProbeKind kind = setup[site];
    visited[site] = 1;
    queue.push_back(site);
    int size = 0;
    while (!queue.empty()) {
        int current = queue.front();
        queue.pop_front();
        size++;
        for (uint16_t next : sites[current].neighbors) {
            if (visited[next] || setup[next] != kind) continue;
            visited[next] = 1;
            queue.push_back(next);
        }
    }
    return size;
}

double chainBonus(int site, const Setup& setup, ChainWork& work) {
    ProbeKind kind = setup[site];
    if (isBooster(kind) || kind == Duplicator) return 1.0;
    int size = chainSize(site, setup, work);
    if (size <= 2) return 1.0;
    if (size <= 4) return 1.3;
    if (size <= 7) return 1.5;
    return 1.8;
}

double boostFactor(int site, const Setup& setup) {
    if (setup[site] != Duplicator) return probeFactors[setup[site]].multiplier;
    double product = 1.0;
    for (uint16_t j : sites[site].neighbors) product *= probeFactors[setup[j]].multiplier;
    return product;
}

double neighborBoost(int site, const Setup& setup) {
    double product = 1.0;
    for (uint16_t j : sites[site].neighbors) product *= boostFactor(j, setup);
    return product;
}

// [SECTION] A site's factors and values

// A Duplicator copies the table factor of its neighbours: those of the
// boosted group (Mining for production, Research for revenue) are summed
// with its own factor and boosted, the rest are added unboosted, and
// other Duplicators add nothing.
static double duplicatedFactor(int site, const Setup& setup, bool production,
                               bool (*boostedGroup)(ProbeKind)) {
    auto factor = [production](ProbeKind k) {
        return production ? probeFactors[k].production : probeFactors[k].revenue;
    };
    double boosted = factor(Duplicator);
    double added = 0.0;
    for (uint16_t j : sites[site].neighbors) {
        ProbeKind k = setup[j];
        if (boostedGroup(k)) boosted += factor(k);
        else if (k != Duplicator) added += factor(k);
    }
    return boosted * neighborBoost(site, setup) + added;
}

double productionFactor(int site, const Setup& setup, ChainWork& work) {
    ProbeKind kind = setup[site];
    if (isMining(kind))
        return probeFactors[kind].production * chainBonus(site, setup, work) *
               neighborBoost(site, setup);
    if (kind == Duplicator) return duplicatedFactor(site, setup, true, isMining);
    return probeFactors[kind].production;
}

double revenueFactor(int site, const Setup& setup, ChainWork& work) {
    ProbeKind kind = setup[site];
    if (isResearch(kind))
        return probeFactors[kind].revenue * chainBonus(site, setup, work) *
               neighborBoost(site, setup);
    if (kind == Duplicator) return duplicatedFactor(site, setup, false, isResearch);
    return probeFactors[kind].revenue;
}

long double siteProduction(int site, const Setup& setup, ChainWork& work) {
    return static_cast<long double>(productionFactor(site, setup, work)) * sites[site].production;
}

long double siteRevenue(int site, const Setup& setup, ChainWork& work) {
    // In 32-bit integers; a sightseeing count from the inventory has no
    // bound, so the product wraps as two's complement instead of being
    // undefined.
    uint32_t base = static_cast<uint32_t>(sites[site].revenue);
    if (isResearch(setup[site])) base += 1000u * static_cast<uint32_t>(sites[site].sightseeing);
    return static_cast<long double>(revenueFactor(site, setup, work)) * static_cast<int32_t>(base);
}

double siteStorage(int site, const Setup& setup, ChainWork& work) {
    ProbeKind kind = setup[site];
    if (kind == Storage) return 3000 * chainBonus(site, setup, work) * neighborBoost(site, setup);
    if (kind != Duplicator) return 0.0;
    int storageNeighbors = 0;
    for (uint16_t j : sites[site].neighbors)
        if (setup[j] == Storage) storageNeighbors++;
    if (storageNeighbors == 0) return 0.0;
    return 3000.0 * storageNeighbors * neighborBoost(site, setup);
}

// [SECTION] Totals and score

OutputTotals outputTotals(const Setup& setup, ChainWork& work) {
    OutputTotals totals;
    for (int i = 0; i < static_cast<int>(sites.size()); i++) {
        totals.miranium = truncateTotal(totals.miranium + siteProduction(i, setup, work));
        totals.revenue = truncateTotal(totals.revenue + siteRevenue(i, setup, work));
        totals.storage =
            truncateTotal(totals.storage + static_cast<long double>(siteStorage(i, setup, work)));
    }
    return totals;
}

double weightedScore(const OutputTotals& totals, const ScoreWeights& weights) {
    long double score = static_cast<long double>(totals.storage) * weights.storage +
                        static_cast<long double>(totals.revenue) * weights.revenue +
                        static_cast<long double>(totals.miranium) * weights.production;
    return static_cast<double>(score);
}

// [SECTION] The forms the program calls, on the command line's weights

ScoreWeights settingsWeights() {
    return ScoreWeights{settings.storageWeight, settings.revenueWeight, settings.productionWeight};
}

double weightedScore(const OutputTotals& totals) { return weightedScore(totals, settingsWeights()); }

double scoreSetup(const Setup& setup) { return weightedScore(outputTotals(setup)); }

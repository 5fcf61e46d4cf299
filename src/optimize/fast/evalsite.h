// evalsite.h - the factors and values of one site, shared by the cached
// evaluation and the scoring of offspring. Every operation is done in the
// order evaluate.cpp does it, so the doubles come out bit for bit equal.
#pragma once

#include <cstring>

#include "optimize/fast/evalcache.h"

// 0 to 3 for the chain bonuses 1.0, 1.3, 1.5 and 1.8. Comparisons
// added rather than branches: chain sizes follow the random exchanges,
// so branches on them are mispredicted.
inline int bonusClass(int size) { return (size > 2) + (size > 4) + (size > 7); }

// The sites of within joined to s through sites of within, s included,
// and their count.
inline SiteSet floodWithin(const EvalNetwork& net, const SiteSet& within, int s, int32_t& size) {
    SiteSet chain = singleSite(s), frontier = chain;
    // Counted while walking: without -mpopcnt a popcount is a library call.
    size = 0;
    while (!isEmpty(frontier)) {
        int v = takeFirst(frontier);
        size++;
        SiteSet next = without(net.near[v] & within, chain);
        chain |= next;
        frontier |= next;
    }
    return chain;
}

// The chain bonus of each class.
const double bonusOfClass[4] = {1.0, 1.3, 1.5, 1.8};

inline double chainBonusOf(int size) { return bonusOfClass[bonusClass(size)]; }

// The kinds that take a chain bonus (Mining, Research, Storage), one bit
// each: a test of one bit instead of three branches on a random kind.
const uint32_t chainBonusKinds = ((1u << (MiningG10 + 1)) - (1u << MiningG1)) |
                                 ((1u << (ResearchG6 + 1)) - (1u << ResearchG1)) |
                                 (1u << Storage);

inline bool takesChainBonus(ProbeKind k) { return (chainBonusKinds >> k) & 1; }

// B(i) = 1.5^a * 2^b of a boost slot (see boostSlots), multiplied out:
// every product on the way is exact.
inline double boostOfSlot(int slot) {
    double boost = 1.0;
    for (int a = 0; a < slot / boostBs; a++) boost *= 1.5;
    for (int b = 0; b < slot % boostBs; b++) boost *= 2.0;
    return boost;
}

// The slot of B(i), or -1 when it is no 1.5^a * 2^b with a < boostAs and
// b < boostBs. Read from the bits: 1.5^a scaled into [1, 2) has its own
// top four fraction bits for each a < 4 (1.0, 1.5, 1.125, 1.6875), and
// the whole fraction is compared, so a larger a sharing them is refused;
// the exponent then gives b. No branch but the rare refusal.
inline int boostSlot(double boost) {
    static constexpr uint64_t fractionOfA[boostAs + 1] = {
        0, 0x8000000000000ull, 0x2000000000000ull, 0xB000000000000ull, ~0ull};
    static constexpr int octaveOfA[boostAs + 1] = {0, 0, 1, 1, 0};
    static constexpr int8_t aOfTopBits[16] = {0, 4, 2, 4, 4, 4, 4, 4, 1, 4, 4, 3, 4, 4, 4, 4};
    uint64_t bits;
    std::memcpy(&bits, &boost, sizeof bits);
    uint64_t fraction = bits & ((1ull << 52) - 1);
    int a = aOfTopBits[fraction >> 48];
    // The sign bit makes b of a negative boost far too large.
    int b = static_cast<int>(bits >> 52) - 1023 - octaveOfA[a];
    bool fits = (fraction == fractionOfA[a]) & (static_cast<unsigned>(b) < boostBs);
    return fits ? boostBs * a + b : -1;
}

// boostFactor of site i.
inline double boostOfSite(const EvalNetwork& net, const ProbeKind* kinds, int i) {
    if (kinds[i] != Duplicator) return probeFactors[kinds[i]].multiplier;
    double product = 1.0;
    for (uint32_t e = net.firstNeighbor[i]; e < net.firstNeighbor[i + 1]; e++)
        product *= probeFactors[kinds[net.neighbor[e]]].multiplier;
    return product;
}

// What a neighbour of kind k adds to a Duplicator's copied factors: its
// production to the mined or the added sum, its revenue likewise, and 1
// to the Storage count. A sum a neighbour does not join gets 0.0, which
// leaves a sum of non-negative values bit for bit as it is, so the sums
// need no branch on the random kinds.
struct DuplicatorShares {
    double minedP[probeKindCount], addedP[probeKindCount];
    double minedR[probeKindCount], addedR[probeKindCount];
    int storage[probeKindCount];
    DuplicatorShares() {
        for (ProbeKind k = 0; k < probeKindCount; k++) {
            const ProbeFactors& f = probeFactors[k];
            bool copied = k != Duplicator;
            minedP[k] = isMining(k) ? f.production : 0.0;
            addedP[k] = !isMining(k) && copied ? f.production : 0.0;
            minedR[k] = isResearch(k) ? f.revenue : 0.0;
            addedR[k] = !isResearch(k) && copied ? f.revenue : 0.0;
            storage[k] = k == Storage;
        }
    }
};
// Filled before main: probeFactors is a constant.
inline const DuplicatorShares duplicatorShares;

// The sums a Duplicator's factors are made of, from its own factors on.
struct DuplicatorSums {
    double minedP = probeFactors[Duplicator].production, addedP = 0.0;
    double minedR = probeFactors[Duplicator].revenue, addedR = 0.0;
    int storageNeighbors = 0;
};

// Adds what a neighbour of kind k gives to the sums.
inline void addNeighborShares(DuplicatorSums& sums, ProbeKind k) {
    const DuplicatorShares& sh = duplicatorShares;
    sums.minedP += sh.minedP[k];
    sums.addedP += sh.addedP[k];
    sums.minedR += sh.minedR[k];
    sums.addedR += sh.addedR[k];
    sums.storageNeighbors += sh.storage[k];
}

// The factors of a Duplicator with these sums and B(i) boost, in the
// order evaluate.cpp computes them.
inline void duplicatorFactorsOf(const DuplicatorSums& sums, double boost, double out[totalCount]) {
    out[0] = sums.minedP * boost + sums.addedP;
    out[1] = sums.minedR * boost + sums.addedR;
    // 3000 * 0 * boost is 0.0 as the plain code's no-Storage case.
    out[2] = 3000.0 * sums.storageNeighbors * boost;
}

// The factors of a Duplicator whose neighbours are neighbor[first..last)
// and whose B(i) is boost.
inline void duplicatorFactors(const EvalNetwork& net, const ProbeKind* kinds, uint32_t first,
                              uint32_t last, double boost, double out[totalCount]) {
    DuplicatorSums sums;
    for (uint32_t e = first; e < last; e++) addNeighborShares(sums, kinds[net.neighbor[e]]);
    duplicatorFactorsOf(sums, boost, out);
}

// Production factor, revenue factor and storage of site i, with every
// operation in the order evaluate.cpp does it; chainOf and boostOf give
// the chain size and boostFactor of a site.
template <class ChainOf, class BoostOf>
inline void siteFactors(const EvalNetwork& net, const ProbeKind* kinds, int i, ChainOf chainOf,
                        BoostOf boostOf, double out[totalCount]) {
    ProbeKind k = kinds[i];
    const ProbeFactors& f = probeFactors[k];
    out[0] = f.production;
    out[1] = f.revenue;
    out[2] = 0.0;
    if (k != Duplicator && !takesChainBonus(k)) return;
    uint32_t first = net.firstNeighbor[i], last = net.firstNeighbor[i + 1];
    double boost = 1.0;
    for (uint32_t e = first; e < last; e++) boost *= boostOf(net.neighbor[e]);
    if (k != Duplicator) {
        double bonus = chainBonusOf(chainOf(i));
        if (isMining(k)) out[0] = f.production * bonus * boost;
        else if (isResearch(k)) out[1] = f.revenue * bonus * boost;
        else out[2] = 3000 * bonus * boost;
        return;
    }
    duplicatorFactors(net, kinds, first, last, boost, out);
}

// For a kind that is not a Duplicator: which factor its chain bonus and
// B(i) multiply (3: none), and the base of each factor (storage: 3000).
struct KindFactors {
    int boosted;
    double base[totalCount + 1];
};
inline KindFactors kindFactors(ProbeKind k) {
    const ProbeFactors& f = probeFactors[k];
    KindFactors kf{totalCount, {f.production, f.revenue, 0.0, 0.0}};
    if (isMining(k)) kf.boosted = 0;
    else if (isResearch(k)) kf.boosted = 1;
    else if (k == Storage) {
        kf.boosted = 2;
        kf.base[2] = 3000;
    }
    return kf;
}

// The values the running totals add for site i: the last multiplication
// in long double, as siteProduction and siteRevenue do it.
inline void siteValues(const EvalNetwork& net, const ProbeKind* kinds, int i,
                       const double factors[totalCount], long double out[totalCount]) {
    out[0] = static_cast<long double>(factors[0]) * net.productionRate[i];
    int32_t base = isResearch(kinds[i]) ? net.researchBase[i] : net.revenueBase[i];
    out[1] = static_cast<long double>(factors[1]) * base;
    out[2] = static_cast<long double>(factors[2]);
}

// The term of total t for site i holding kind k, with the given factor.
inline bool siteTermOf(const EvalNetwork& net, ProbeKind k, int i, int t, double factor,
                       SiteTerm& term) {
    long double p = 0;
    if (t == 0) p = static_cast<long double>(factor) * net.productionRate[i];
    else if (t == 1)
        p = static_cast<long double>(factor) *
            (isResearch(k) ? net.researchBase[i] : net.revenueBase[i]);
    else p = static_cast<long double>(factor);
    return siteTerm(p, term);
}

// The term of site i for total t, remembered by factor and base.
inline bool memoTerm(const EvalNetwork& net, const ProbeKind* kinds, int i, int t, double factor,
                     EvalScratch& sc, SiteTerm& term) {
    if (sc.memo.empty()) sc.memo.assign(termMemoSize, TermMemo{0, 0, -1, SiteTerm{0, 0}});
    int32_t base = t == 0   ? net.productionRate[i]
                   : t == 1 ? (isResearch(kinds[i]) ? net.researchBase[i] : net.revenueBase[i])
                            : 0;
    uint64_t bits;
    std::memcpy(&bits, &factor, sizeof bits);
    uint64_t key = bits ^ (static_cast<uint64_t>(static_cast<uint32_t>(base)) << 16) ^
                   static_cast<uint64_t>(t);
    TermMemo& m = sc.memo[(key * 0x9e3779b97f4a7c15ull) >> (64 - termMemoBits)];
    if (m.total == t && m.factorBits == bits && m.base == base) {
        term = m.term;
        return true;
    }
    if (!siteTermOf(net, kinds[i], i, t, factor, term)) return false;
    m = TermMemo{bits, base, t, term};
    return true;
}


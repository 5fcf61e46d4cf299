// evalcache.cpp - cached and incremental evaluation.
//
// A site's factors depend on its own kind, its chain size and, through
// B(i) and a Duplicator's copied factors, on the kinds within two links.
// An offspring changes the kinds of a few sites (the set D); then only
//   - sites of D,
//   - neighbours of sites whose boostFactor changed (D and Duplicators
//     next to D),
//   - Duplicators next to D (their copied factors),
//   - sites of the offspring's chains through D and its neighbours
// can have other factors. A chain whose sites and neighbours all lie
// outside D and its neighbours is a chain of the parent as well.
//
// The totals are running sums truncated after each site, so they depend
// on the order of the sites; SiteTerm turns each addition into integer
// operations, and the shift records tell when a changed site's effect on
// the running total can make a later, unchanged site round the other way.
// Only then is the sum redone from there on, visiting only the changed
// sites and those that may round up.
//
// The same reasoning updates a parent's cache when the parent is replaced
// by one of its offspring (updateEvalCache): the boosts, chains and terms
// of the sites D reaches are redone, the running totals and shift records
// from the first changed term on. Building each improved member's cache
// anew was about 7% of a one-thread search; with the update the search
// runs 2.68 to 2.55 s (400 iterations, best of 7). In the benchmarks an
// update takes 1.5 us, a build 3.5 us.
//
// In reading order, by section:
//   The network's tables of terms   evalNetwork, once per search
//   Chain sizes without site sets   for tables too large for a SiteSet
//   Shift records                   fillShiftSites
//   Chains and what a site leaves behind  fillChains, recordChain
//   Running totals                  fillMayRound, fillRunning, finishCache
//   Terms                           fillTerms, fillBonusTerms
//   Building a cache                buildEvalCache: sets, chains, boosts,
//                                   terms, then totals and shift records
//   Updating a cache                updateEvalCache: D, then updateSites
//                                   (kinds, boosts, chains, terms, totals)
#include "optimize/fast/evalcache.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

#include "optimize/fast/evalsite.h"
#include "sites.h"

// [SECTION] The network's tables of terms

// A row of boostTerms for site i holding kind k (one taking a chain
// bonus): each factor computed as siteFactors does it, base * bonus * B(i).
static void fillBoostRow(EvalNetwork& net, ProbeKind k, int i, SiteTerm* row) {
    KindFactors kf = kindFactors(k);
    for (int slot = 0; slot < boostSlots; slot++)
        for (int c = 0; c < 4; c++) {
            double factor = kf.base[kf.boosted] * bonusOfClass[c] * boostOfSlot(slot);
            SiteTerm& term = row[4 * slot + c];
            if (!siteTermOf(net, k, i, kf.boosted, factor, term)) term = SiteTerm{-1, 0};
        }
}

// The row of boostTerms for site i holding kind k: the term depends on
// the site only through the rate its boosted total multiplies, so sites
// of equal rates share a row (a few hundred rows instead of 17 per site).
static int32_t boostRowOf(EvalNetwork& net, ProbeKind k, int i,
                          std::map<std::pair<ProbeKind, int32_t>, int32_t>& rows) {
    int t = kindFactors(k).boosted;
    int32_t rate = t == 0 ? net.productionRate[i] : t == 1 ? net.researchBase[i] : 0;
    auto found = rows.find({k, rate});
    if (found != rows.end()) return found->second;
    int32_t row = static_cast<int32_t>(net.boostTerms.size());
    net.boostTerms.resize(net.boostTerms.size() + 4 * boostSlots);
    fillBoostRow(net, k, i, net.boostTerms.data() + row);
    rows[{k, rate}] = row;
    return row;
}

// The network's KindTerms and boostTerms.
static void fillKindTerms(EvalNetwork& net) {
    const SiteTerm none{-1, 0};
    net.kindTerms.assign(static_cast<size_t>(probeKindCount) * net.n,
                         KindTerms{{none, none, none}, -1});
    // Row 0, all terms 0, for the kinds without a chain bonus.
    const int32_t noBoostRow = 0;
    net.boostTerms.assign(4 * boostSlots, SiteTerm{0, neverRoundsUp});
    std::map<std::pair<ProbeKind, int32_t>, int32_t> rows;
    for (int i = 0; i < net.n; i++)
        for (ProbeKind k = 0; k < probeKindCount; k++) {
            if (k == Duplicator) continue;
            KindFactors kf = kindFactors(k);
            KindTerms& kt = net.kindTerms[net.n * k + i];
            for (int t = 0; t < totalCount; t++)
                if (!siteTermOf(net, k, i, t, kf.base[t], kt.base[t])) kt.base[t] = none;
            kt.boostRow = kf.boosted != totalCount ? boostRowOf(net, k, i, rows) : noBoostRow;
        }
}

// Whether dividing a B(i) by one neighbour's boostFactor and multiplying
// by another factor is exact on net. Every multiplier is 1, 1.5 or 2, so
// the boostFactor of a site with neighbours is 1.5^x * 2^y with x at most
// maxDegree (a Duplicator's is the product of its neighbours'
// multipliers), and a B(i), or any product of its factors with some
// replaced, has x at most maxDegree^2. While that is at most 33, 3^x fits
// the 53 bits of a double, so every such product and quotient is exact,
// whatever the order. A neighbour listed twice (a link given twice, or a
// site linked to itself) would take its factor twice in B(i) but once in
// the set of neighbours.
static bool exactBoostQuotients(const EvalNetwork& net) {
    for (const ProbeFactors& f : probeFactors)
        if (f.multiplier != 1.0 && f.multiplier != 1.5 && f.multiplier != 2.0) return false;
    if (net.maxDegree * net.maxDegree > 33) return false;
    for (int i = 0; i < net.n; i++) {
        SiteSet seen;
        for (uint32_t e = net.firstNeighbor[i]; e < net.firstNeighbor[i + 1]; e++) {
            int j = net.neighbor[e];
            if (j >= maxSetSites || hasSite(seen, j)) return false;
            setSite(seen, j);
        }
    }
    return true;
}

EvalNetwork evalNetwork(const ScoreWeights& weights) {
    EvalNetwork net;
    net.weights = weights;
    net.weightOf[0] = weights.production;
    net.weightOf[1] = weights.revenue;
    net.weightOf[2] = weights.storage;
    net.n = static_cast<int>(sites.size());
    net.firstNeighbor.push_back(0);
    for (const Site& site : sites) {
        net.neighbor.insert(net.neighbor.end(), site.neighbors.begin(), site.neighbors.end());
        net.firstNeighbor.push_back(static_cast<uint32_t>(net.neighbor.size()));
        net.productionRate.push_back(site.production);
        net.revenueBase.push_back(site.revenue);
        // As siteRevenue computes it: 32-bit arithmetic that wraps.
        uint32_t base = static_cast<uint32_t>(site.revenue) +
                        1000u * static_cast<uint32_t>(site.sightseeing);
        net.researchBase.push_back(static_cast<int32_t>(base));
        SiteSet near;
        for (uint16_t j : site.neighbors)
            if (j < maxSetSites) setSite(near, j);
        net.near.push_back(near);
    }
    for (int i = 0; i < net.n; i++)
        net.maxDegree = std::max<int>(net.maxDegree, net.firstNeighbor[i + 1] - net.firstNeighbor[i]);
    net.paddedNeighbor.assign(static_cast<size_t>(net.maxDegree) * net.n, 0);
    for (int i = 0; i < net.n; i++)
        for (int j = 0; j < net.maxDegree; j++) {
            uint32_t e = net.firstNeighbor[i] + j;
            net.paddedNeighbor[net.maxDegree * i + j] =
                e < net.firstNeighbor[i + 1] ? net.neighbor[e] : static_cast<uint16_t>(i);
        }
    fillKindTerms(net);
    net.boostQuotients = exactBoostQuotients(net);
    return net;
}

// [SECTION] Chain sizes without site sets

// Chain size of every site: one breadth-first walk per chain.
static void chainSizes(const EvalNetwork& net, const ProbeKind* kinds, std::vector<int32_t>& size,
                       std::vector<int>& queue) {
    size.assign(net.n, 0);
    for (int start = 0; start < net.n; start++) {
        if (size[start] != 0) continue;
        queue.clear();
        queue.push_back(start);
        size[start] = -1;
        for (size_t q = 0; q < queue.size(); q++) {
            int cur = queue[q];
            for (uint32_t e = net.firstNeighbor[cur]; e < net.firstNeighbor[cur + 1]; e++) {
                int next = net.neighbor[e];
                if (size[next] != 0 || kinds[next] != kinds[start]) continue;
                size[next] = -1;
                queue.push_back(next);
            }
        }
        for (int member : queue) size[member] = static_cast<int32_t>(queue.size());
    }
}

// [SECTION] Shift records

static const int32_t startTotal[totalCount] = {0, 0, 6000};

// cache.shiftAt[t] from the running totals and terms of total t, which
// changed from site `from` on. A record before `from` reads the same
// running sums as before, so once one comes out as before, so do those
// before it. Branches on the way a site rounds, not masks: with masks the
// update benchmark took 1.63 us, with branches 1.50 us (the search alike).
static void fillShiftSites(EvalCache& cache, int t, int n, int from) {
    // rise and fall for changes before site d, i.e. for the sites from d on.
    int64_t rise = INT32_MAX, fall = INT32_MAX;
    std::vector<ShiftSite>& shift = cache.shiftAt[t];
    shift.resize(n);
    for (int d = n - 1; d >= 0; d--) {
        ShiftSite site{cache.running[t][d], cache.running[t][d + 1],
                       static_cast<uint32_t>(fall - 1), static_cast<uint32_t>(rise + fall - 1)};
        if (d < from && std::memcmp(&site, &shift[d], sizeof site) == 0) return;
        shift[d] = site;
        const SiteTerm& term = cache.term[t][d];
        if (term.roundUpFrom == neverRoundsUp) continue;
        int64_t reach = static_cast<int64_t>(cache.running[t][d]) + term.whole;
        if (reach < term.roundUpFrom) rise = std::min<int64_t>(rise, term.roundUpFrom - reach);
        else fall = std::min<int64_t>(fall, reach - term.roundUpFrom + 1);
    }
}

// [SECTION] Chains and what a site leaves behind

// The sites by kind, and those whose kind takes a chain bonus.
static void fillSiteSets(const EvalNetwork& net, EvalCache& cache) {
    for (SiteSet& s : cache.kindSites) s = SiteSet();
    cache.chainKindSites = SiteSet();
    for (int i = 0; i < net.n; i++) {
        setSite(cache.kindSites[cache.setup[i]], i);
        if (takesChainBonus(cache.setup[i])) setSite(cache.chainKindSites, i);
    }
}

// Notes in cl a piece of size sites that a leaving site leaves behind,
// when its bonus class differs from the chain's, wasClass.
static void notePiece(ChainLeave& cl, const SiteSet& piece, int32_t size, int wasClass) {
    int newClass = bonusClass(size);
    if (newClass == wasClass) return;
    cl.moved |= piece;
    for (int b = 0; b < 2; b++)
        if ((newClass >> b) & 1) cl.classBit[b] |= piece;
}

// A chain as walked from one site: its members in walking order, with
// the index in order of the member each was reached from, and whether it
// holds a loop.
struct ChainWalk {
    SiteSet members;
    bool loop;
    int order[maxSetSites], up[maxSetSites];
};

// Walks the chain through s over the sites within into w and returns its
// size. A member linked to an earlier one it was not reached from closes
// a loop. One walk for the chain sizes and leave both: 3.15 to 3.07 us a
// cache build, against a second walk for leave.
static int32_t walkTree(const EvalNetwork& net, const SiteSet& within, int s, ChainWalk& w) {
    w.order[0] = s;
    w.up[0] = -1;
    w.loop = false;
    w.members = singleSite(s);
    int count = 1;
    for (int q = 0; q < count; q++) {
        SiteSet linked = net.near[w.order[q]] & within;
        SiteSet back = q == 0 ? SiteSet() : singleSite(w.order[w.up[q]]);
        w.loop = w.loop || !((linked & w.members) == back);
        for (SiteSet next = without(linked, w.members); !isEmpty(next); count++) {
            w.order[count] = takeFirst(next);
            w.up[count] = q;
        }
        w.members |= linked;
    }
    return count;
}

// leave of the members of a chain without a loop: each link splits the
// chain in two, the part below it (away from the first site) and the
// rest, and the site on either end of it leaves the other part behind.
// Linear in the chain's size, where a walk per member and neighbour is
// quadratic.
static void treeLeave(EvalCache& cache, int32_t size, const ChainWalk& w) {
    const SiteSet& members = w.members;
    const int *order = w.order, *up = w.up;
    SiteSet below[maxSetSites];
    int32_t belowSize[maxSetSites];
    for (int q = 0; q < size; q++) {
        below[q] = singleSite(order[q]);
        belowSize[q] = 1;
    }
    for (int q = size - 1; q > 0; q--) {
        below[up[q]] |= below[q];
        belowSize[up[q]] += belowSize[q];
    }
    int wasClass = bonusClass(size);
    for (int q = 1; q < size; q++) {
        notePiece(cache.leave[order[up[q]]], below[q], belowSize[q], wasClass);
        notePiece(cache.leave[order[q]], without(members, below[q]), size - belowSize[q],
                  wasClass);
    }
}

// leave of the members of a chain that holds a loop: a walk of the rest
// from each neighbour on the chain. Neighbours on one piece note it twice,
// the same way.
static void loopLeave(const EvalNetwork& net, EvalCache& cache, const SiteSet& members,
                      int32_t size) {
    int wasClass = bonusClass(size);
    for (SiteSet m = members; !isEmpty(m);) {
        int i = takeFirst(m);
        ChainLeave& cl = cache.leave[i];
        for (SiteSet seeds = net.near[i] & members; !isEmpty(seeds);) {
            int32_t pieceSize;
            SiteSet piece = floodWithin(net, cl.rest, takeFirst(seeds), pieceSize);
            notePiece(cl, piece, pieceSize, wasClass);
        }
    }
}

// leave[i] of the sites of one chain of more than one site.
static void fillChainLeave(const EvalNetwork& net, EvalCache& cache, int32_t size,
                           const ChainWalk& w) {
    const SiteSet& members = w.members;
    SiteSet around;
    for (SiteSet m = members; !isEmpty(m);) around |= net.near[takeFirst(m)];
    around = without(around, members);
    for (SiteSet m = members; !isEmpty(m);) {
        int i = takeFirst(m);
        cache.leave[i] = ChainLeave{without(members, singleSite(i)), around, {}, {}};
    }
    if (w.loop) loopLeave(net, cache, members, size);
    else treeLeave(cache, size, w);
}

// Walks the chain through site i and records it: the chain sizes, the
// bonus class and linkedSites of its members, and their leave. Returns
// its members (in w).
static const SiteSet& recordChain(const EvalNetwork& net, EvalCache& cache, int i, ChainWalk& w) {
    ProbeKind k = cache.setup[i];
    int32_t size = walkTree(net, cache.kindSites[k], i, w);
    const SiteSet& members = w.members;
    // Cleared first for an update, which records a few chains again.
    for (SiteSet& b : cache.bonusSites) b = without(b, members);
    cache.linkedSites = without(cache.linkedSites, members);
    cache.bonusSites[bonusClass(size)] |= members;
    for (SiteSet m = members; !isEmpty(m);) cache.chain[takeFirst(m)] = size;
    if (!takesChainBonus(k)) return members;
    if (size == 1) {
        cache.leave[i] = ChainLeave{SiteSet(), net.near[i], {}, {}};
        return members;
    }
    cache.linkedSites |= members;
    fillChainLeave(net, cache, size, w);
    return members;
}

// The chain sizes, the sites by chain bonus, linkedSites and leave (left
// as it was for the kinds without a chain bonus: never read), from one
// walk of each chain over the sites by kind. Replaces chainSizes when the
// sites fit a SiteSet.
static void fillChains(const EvalNetwork& net, EvalCache& cache) {
    cache.chain.resize(net.n);
    cache.leave.resize(net.n);
    for (SiteSet& s : cache.bonusSites) s = SiteSet();
    cache.linkedSites = SiteSet();
    SiteSet left;
    for (const SiteSet& s : cache.kindSites) left |= s;
    ChainWalk w;
    while (!isEmpty(left)) left = without(left, recordChain(net, cache, firstSite(left), w));
}

// [SECTION] Running totals

// The sites of total t that may round up, in order, and for each site
// the index of the first of them at or after it. They depend on the
// terms only, so an update redoes them only when a site began or ceased
// to be one; the stores are made without a branch on the random terms.
static void fillMayRound(EvalCache& cache, int t, int n) {
    std::vector<int16_t>& mayRound = cache.mayRound[t];
    std::vector<int16_t>& next = cache.nextMayRound[t];
    mayRound.resize(n + 1);
    next.resize(n + 1);
    int16_t count = 0;
    for (int i = 0; i < n; i++) {
        next[i] = count;
        mayRound[count] = static_cast<int16_t>(i);
        count += cache.term[t][i].roundUpFrom != neverRoundsUp;
    }
    next[n] = count;
    mayRound.resize(count);
}

// The running totals with the whole parts before each site, from site
// `from` on (those before it as they are); false when a total leaves the
// terms' range.
static bool fillRunning(EvalCache& cache, int t, int n, int from) {
    std::vector<int32_t>& running = cache.running[t];
    std::vector<int32_t>& whole = cache.wholeBefore[t];
    running.resize(n + 1);
    whole.resize(n + 1);
    int64_t total = from == 0 ? startTotal[t] : running[from];
    int64_t wholes = from == 0 ? 0 : whole[from];
    for (int i = from; i < n; i++) {
        const SiteTerm& term = cache.term[t][i];
        running[i] = static_cast<int32_t>(total);
        whole[i] = static_cast<int32_t>(wholes);
        total = addTerm(total, term);
        wholes += term.whole;
        if (total >= totalLimit) return false;
    }
    running[n] = static_cast<int32_t>(total);
    whole[n] = static_cast<int32_t>(wholes);
    return true;
}

// A total none of whose terms changed.
static const int unchanged = INT_MAX;

// What changed in the terms of each total: the first site whose term
// changed (or unchanged), and whether some site's term began or ceased
// to be one that may round up.
struct TermChanges {
    int from[totalCount] = {unchanged, unchanged, unchanged};
    bool mayRound[totalCount] = {false, false, false};
};

// The running totals, shift records and score once every site's term is
// in; false when a total leaves the terms' range.
static bool finishCache(const EvalNetwork& net, EvalCache& cache, const TermChanges& changes) {
    int n = net.n;
    for (int t = 0; t < totalCount; t++) {
        if (changes.from[t] == unchanged) continue;
        if (changes.mayRound[t]) fillMayRound(cache, t, n);
        if (!fillRunning(cache, t, n, changes.from[t])) return false;
    }
    OutputTotals totals;
    totals.miranium = cache.running[0][n];
    totals.revenue = cache.running[1][n];
    totals.storage = cache.running[2][n];
    cache.score = weightedScore(totals, net.weights);
    for (int t = 0; t < totalCount; t++)
        if (changes.from[t] != unchanged) fillShiftSites(cache, t, n, changes.from[t]);
    return true;
}

// [SECTION] Terms

// The terms site i takes when only its chain's bonus changes: the row of
// its B(i) in the network's tables, or remembered ({-1, 0}: none, for a
// kind without a chain bonus or a value out of the terms' range).
static void fillBonusTerms(const EvalNetwork& net, EvalCache& cache, int i, EvalScratch& scratch) {
    SiteTerm* byBonus = &cache.byBonus[4 * static_cast<size_t>(i)];
    for (int c = 0; c < 4; c++) byBonus[c] = SiteTerm{-1, 0};
    ProbeKind k = cache.setup[i];
    if (!takesChainBonus(k)) return;
    int slot = cache.boostInSlot[i];
    if (slot >= 0) {
        const SiteTerm* row = &net.boostTerms[net.kindTerms[net.n * k + i].boostRow];
        std::copy(row + 4 * slot, row + 4 * slot + 4, byBonus);
        return;
    }
    KindFactors kf = kindFactors(k);
    for (int c = 0; c < 4; c++) {
        double factor = kf.base[kf.boosted] * bonusOfClass[c] * cache.boostIn[i];
        SiteTerm term;
        if (memoTerm(net, cache.setup.data(), i, kf.boosted, factor, scratch, term))
            byBonus[c] = term;
    }
}

// The bonus terms of every site.
static void fillBonusTerms(const EvalNetwork& net, EvalCache& cache, EvalScratch& scratch) {
    cache.byBonus.resize(4 * static_cast<size_t>(net.n));
    for (int i = 0; i < net.n; i++) fillBonusTerms(net, cache, i, scratch);
}

// The terms of site i from the network's tables; false when it is a
// Duplicator or its B(i) has no slot. Spares the build most memo lookups
// and their misses (the one-thread search ran 2.5% faster).
static bool tableTerms(const EvalNetwork& net, const EvalCache& cache, int i,
                       SiteTerm out[totalCount]) {
    ProbeKind k = cache.setup[i];
    if (k == Duplicator) return false;
    const KindTerms& kt = net.kindTerms[net.n * k + i];
    for (int t = 0; t < totalCount; t++) out[t] = kt.base[t];
    if (!takesChainBonus(k)) return true;
    int slot = cache.boostInSlot[i];
    if (slot < 0) return false;
    out[kindFactors(k).boosted] =
        net.boostTerms[kt.boostRow + 4 * slot + bonusClass(cache.chain[i])];
    return true;
}

// The terms of site i, from the tables or through siteFactors and the
// memo; false when one leaves the range SiteTerm covers.
static bool fillSiteTerms(const EvalNetwork& net, EvalCache& cache, int i, EvalScratch& scratch) {
    SiteTerm terms[totalCount];
    bool inRange = true;
    if (tableTerms(net, cache, i, terms)) {
        for (int t = 0; t < totalCount; t++) {
            cache.term[t][i] = terms[t];
            inRange = inRange && terms[t].whole >= 0;
        }
        return inRange;
    }
    double factors[totalCount];
    siteFactors(net, cache.setup.data(), i, [&](int j) { return cache.chain[j]; },
                [&](int j) { return cache.boost[j]; }, factors);
    for (int t = 0; t < totalCount; t++)
        if (!memoTerm(net, cache.setup.data(), i, t, factors[t], scratch, cache.term[t][i]))
            inRange = false;
    return inRange;
}

// The terms of every site; false when one leaves the range SiteTerm covers.
static bool fillTerms(const EvalNetwork& net, EvalCache& cache, EvalScratch& scratch) {
    bool inRange = true;
    for (int i = 0; i < net.n; i++) inRange = fillSiteTerms(net, cache, i, scratch) && inRange;
    return inRange;
}

// [SECTION] Building a cache

// Prefetches every line of v into the second-level cache.
template <class T>
static void prefetchVector(const std::vector<T>& v) {
    const char* p = reinterpret_cast<const char*>(v.data());
    for (size_t b = 0; b < v.size() * sizeof(T); b += 64) __builtin_prefetch(p + b, 0, 2);
}

void prefetchEvalCache(const EvalCache& cache) {
    const char* record = reinterpret_cast<const char*>(&cache);
    for (size_t b = 0; b < sizeof cache; b += 64) __builtin_prefetch(record + b, 0, 2);
    prefetchVector(cache.setup);
    prefetchVector(cache.chain);
    prefetchVector(cache.leave);
    prefetchVector(cache.boost);
    prefetchVector(cache.boostIn);
    prefetchVector(cache.boostInSlot);
    prefetchVector(cache.byBonus);
    for (int t = 0; t < totalCount; t++) {
        prefetchVector(cache.term[t]);
        prefetchVector(cache.running[t]);
        prefetchVector(cache.wholeBefore[t]);
        prefetchVector(cache.mayRound[t]);
        prefetchVector(cache.nextMayRound[t]);
        prefetchVector(cache.shiftAt[t]);
    }
}

// B(i) of site i, the product of its neighbours' boostFactors in order,
// and its slot, from the cache's boostFactors.
static void fillBoostIn(const EvalNetwork& net, EvalCache& cache, int i) {
    double product = 1.0;
    for (uint32_t e = net.firstNeighbor[i]; e < net.firstNeighbor[i + 1]; e++)
        product *= cache.boost[net.neighbor[e]];
    cache.boostIn[i] = product;
    cache.boostInSlot[i] = static_cast<int8_t>(boostSlot(product));
}

void buildEvalCache(const EvalNetwork& net, const Setup& setup, EvalCache& cache) {
    EvalScratch scratch;
    buildEvalCache(net, setup, cache, scratch);
}

void buildEvalCache(const EvalNetwork& net, const Setup& setup, EvalCache& cache,
                    EvalScratch& scratch) {
    int n = net.n;
    cache.setup = setup;
    cache.termsHold = n <= maxSetSites;
    if (cache.termsHold) {
        fillSiteSets(net, cache);
        fillChains(net, cache);
    } else {
        std::vector<int> queue;
        chainSizes(net, setup.data(), cache.chain, queue);
    }
    cache.boost.resize(n);
    for (int i = 0; i < n; i++) cache.boost[i] = boostOfSite(net, setup.data(), i);
    cache.boostIn.resize(n);
    cache.boostInSlot.resize(n);
    for (int i = 0; i < n; i++) fillBoostIn(net, cache, i);
    for (int t = 0; t < totalCount; t++) cache.term[t].resize(n);
    if (!fillTerms(net, cache, scratch)) cache.termsHold = false;
    TermChanges everySite;
    for (int t = 0; t < totalCount; t++) {
        everySite.from[t] = 0;
        everySite.mayRound[t] = true;
    }
    if (!cache.termsHold || !finishCache(net, cache, everySite)) {
        cache.termsHold = false;
        cache.score = weightedScore(outputTotals(setup, scratch.plainWork), net.weights);
        return;
    }
    fillBonusTerms(net, cache, scratch);
}

// [SECTION] Updating a cache

// The sites of D, where setup holds another kind than the cache's setup;
// false when the setups are not of one inventory or D is too large to be
// worth an update.
static bool sitesToUpdate(const EvalNetwork& net, const EvalCache& cache, const Setup& setup,
                          SiteSet& changed) {
    if (!cache.termsHold || cache.setup.size() != setup.size() || net.n > maxSetSites) return false;
    int count = 0;
    for (int i = 0; i < net.n; i++)
        if (setup[i] != cache.setup[i]) {
            setSite(changed, i);
            if (++count > maxUpdateSites) return false;
        }
    return true;
}

// Moves the sites of D to their new kinds in the cache's sets and setup.
// Returns the sites whose chains may differ: a chain of the new setup is
// one of the old unless it holds a site of D, or it holds a neighbour of
// a site of D whose old kind was the chain's kind. Those seeds reach
// every site whose old chain differs as well: the rest of an old chain
// through D lies on chains through D's neighbours of its kind.
static SiteSet moveKinds(const EvalNetwork& net, EvalCache& cache, const Setup& setup,
                         const SiteSet& changed) {
    for (SiteSet d = changed; !isEmpty(d);) {
        int i = takeFirst(d);
        clearSite(cache.kindSites[cache.setup[i]], i);
        setSite(cache.kindSites[setup[i]], i);
        clearSite(cache.chainKindSites, i);
        if (takesChainBonus(setup[i])) setSite(cache.chainKindSites, i);
    }
    SiteSet seeds = changed;
    for (SiteSet d = changed; !isEmpty(d);) {
        int i = takeFirst(d);
        seeds |= net.near[i] & cache.kindSites[cache.setup[i]];
    }
    cache.setup = setup;
    return seeds;
}


// The boostFactors of the sites of D and the Duplicators next to them,
// the only ones that can change; returns the sites whose B(i) is redone
// (the neighbours of those that changed).
static SiteSet updateBoosts(const EvalNetwork& net, EvalCache& cache, const SiteSet& changed,
                            const SiteSet& around) {
    SiteSet reboosted;
    for (SiteSet c = changed | (around & cache.kindSites[Duplicator]); !isEmpty(c);) {
        int i = takeFirst(c);
        double boost = boostOfSite(net, cache.setup.data(), i);
        if (std::memcmp(&boost, &cache.boost[i], sizeof boost) == 0) continue;
        cache.boost[i] = boost;
        reboosted |= net.near[i];
    }
    for (SiteSet r = reboosted; !isEmpty(r);) fillBoostIn(net, cache, takeFirst(r));
    return reboosted;
}

// The chains through seeds anew, every other chain being one of the old
// setup (see moveKinds); returns the sites whose chain bonus class
// changed. Walking only these chains, not all of them as a build does,
// made the one-thread search 2.58 to 2.53 s (best of 7).
static SiteSet updateChains(const EvalNetwork& net, EvalCache& cache, SiteSet seeds) {
    SiteSet was[4];
    std::copy(cache.bonusSites, cache.bonusSites + 4, was);
    ChainWalk w;
    for (SiteSet left = seeds; !isEmpty(left);)
        left = without(left, recordChain(net, cache, firstSite(left), w));
    SiteSet moved;
    for (int c = 0; c < 4; c++) moved |= without(cache.bonusSites[c], was[c]);
    return moved;
}

// The terms of the reached sites, noting what changed; false when a
// value leaves the terms' range.
static bool redoTerms(const EvalNetwork& net, EvalCache& cache, SiteSet reached,
                      EvalScratch& scratch, TermChanges& changes) {
    while (!isEmpty(reached)) {
        int i = takeFirst(reached);
        SiteTerm was[totalCount];
        for (int t = 0; t < totalCount; t++) was[t] = cache.term[t][i];
        if (!fillSiteTerms(net, cache, i, scratch)) return false;
        for (int t = 0; t < totalCount; t++) {
            const SiteTerm& term = cache.term[t][i];
            bool differs = term.whole != was[t].whole || term.roundUpFrom != was[t].roundUpFrom;
            if (differs && changes.from[t] == unchanged) changes.from[t] = i;
            bool mayRound = term.roundUpFrom != neverRoundsUp;
            changes.mayRound[t] |= mayRound != (was[t].roundUpFrom != neverRoundsUp);
        }
    }
    return true;
}

// Redoes what D changes: kinds, boosts, chains, then the terms of the
// sites whose factors may differ (see the top of this file) and the
// totals. False when a value leaves the terms' range.
static bool updateSites(const EvalNetwork& net, const Setup& setup, EvalCache& cache,
                        const SiteSet& changed, EvalScratch& scratch) {
    SiteSet around;
    for (SiteSet d = changed; !isEmpty(d);) around |= net.near[takeFirst(d)];
    SiteSet seeds = moveKinds(net, cache, setup, changed);
    SiteSet reboosted = updateBoosts(net, cache, changed, around);
    SiteSet moved = updateChains(net, cache, seeds);
    // Only the kinds with a chain bonus and Duplicators read B(i), only
    // the former their chain's bonus, only Duplicators their neighbours.
    const SiteSet& duplicators = cache.kindSites[Duplicator];
    const SiteSet& bonusKinds = cache.chainKindSites;
    SiteSet reached = changed | ((around | reboosted) & duplicators) |
                      ((reboosted | moved) & bonusKinds);
    TermChanges changes;
    if (!redoTerms(net, cache, reached, scratch, changes)) return false;
    for (SiteSet r = changed | (reboosted & bonusKinds); !isEmpty(r);)
        fillBonusTerms(net, cache, takeFirst(r), scratch);
    return finishCache(net, cache, changes);
}

void updateEvalCache(const EvalNetwork& net, const Setup& setup, EvalCache& cache,
                     EvalScratch& scratch) {
    SiteSet changed;
    if (!sitesToUpdate(net, cache, setup, changed)) {
        buildEvalCache(net, setup, cache, scratch);
        return;
    }
    if (isEmpty(changed)) {
        cache.setup = setup;
        return;
    }
    if (updateSites(net, setup, cache, changed, scratch)) scratch.updated++;
    else buildEvalCache(net, setup, cache, scratch);
}

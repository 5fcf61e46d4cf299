// evaloffspring.cpp - scoring an offspring from its parent's cache.
#include <algorithm>

#include "evalcache.h"
#include "evalsite.h"

// Scores an offspring by recomputing the sites its changed probes can affect and adjusting the
// parent's cached totals. scoreChild collects the changed sites, findBoostChanges and findReached
// widen them, findChanges computes new terms and childTotal folds these into each total. The steps
// share EvalScratch and must keep this order, since later ones read the lists and marks of earlier
// ones. A mark is set only while it equals the current stamp, so raising the stamp clears all
// marks at once; a new size or a stamp wrapped to 0 zeroes the arrays instead. Where the fast path
// gives no answer, exactScore does.
static void newStamp(EvalScratch& sc, int n) {
    if (sc.inChanged.size() != static_cast<size_t>(n) || ++sc.stamp == 0) {
        sc.inChanged.assign(n, 0);
        sc.inReached.assign(n, 0);
        sc.chainSeen.assign(n, 0);
        sc.boostSeen.assign(n, 0);
        sc.newChain.assign(n, 0);
        sc.newBoost.assign(n, 0.0);
        sc.stamp = 1;
    }
}

// The boostFactors that differ from the parent's: sites of D, and the
// Duplicators next to them.
static void findBoostChanges(const EvalNetwork& net, const EvalCache& cache,
                             const ProbeKind* kinds, EvalScratch& sc) {
    uint32_t st = sc.stamp;
    sc.boostChanged.clear();
    auto check = [&](int y) {
        if (sc.boostSeen[y] == st) return;
        sc.boostSeen[y] = st;
        sc.newBoost[y] = boostOfSite(net, kinds, y);
        // A recomputed boost equal to the parent's is dropped here, so the neighbours of that site
        // are not reached on its account.
        if (sc.newBoost[y] != cache.boost[y]) sc.boostChanged.push_back(y);
    };
    for (int d : sc.changedKind) {
        check(d);
        // One step is enough: a Duplicator multiplies the table multipliers of its neighbours'
        // kinds, so a Duplicator further away does not see the change.
        for (uint32_t e = net.firstNeighbor[d]; e < net.firstNeighbor[d + 1]; e++)
            if (kinds[net.neighbor[e]] == Duplicator) check(net.neighbor[e]);
    }
}

// Adds y to the list once per offspring, however many rules lead to it.
static void reach(EvalScratch& sc, int y) {
    if (sc.inReached[y] == sc.stamp) return;
    sc.inReached[y] = sc.stamp;
    sc.reached.push_back(y);
}

// Walks the offspring's chain through s (if s takes a chain bonus and was
// not walked yet), notes its size, and reaches its sites whose bonus
// changed.
static void walkChain(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                      EvalScratch& sc, int s) {
    uint32_t st = sc.stamp;
    if (sc.chainSeen[s] == st || !takesChainBonus(kinds[s])) return;
    sc.queue.clear();
    sc.queue.push_back(s);
    sc.chainSeen[s] = st;
    // The queue is read by index and never popped, so after the loop it still holds every member
    // of the chain.
    for (size_t q = 0; q < sc.queue.size(); q++) {
        int cur = sc.queue[q];
        for (uint32_t e = net.firstNeighbor[cur]; e < net.firstNeighbor[cur + 1]; e++) {
            int next = net.neighbor[e];
            if (sc.chainSeen[next] == st || kinds[next] != kinds[s]) continue;
            sc.chainSeen[next] = st;
            sc.queue.push_back(next);
        }
    }
    int32_t size = static_cast<int32_t>(sc.queue.size());
    double bonus = chainBonusOf(size);
    for (int member : sc.queue) {
        sc.newChain[member] = size;
        // Bonuses are compared, not sizes: by the steps of chainBonus, growing from 3 to 4 stays
        // at 1.3 and reaches nobody, while 4 to 5 moves to 1.5. Changed sites are skipped because
        // findReached has already listed them.
        if (sc.inChanged[member] != st && bonus != chainBonusOf(cache.chain[member]))
            reach(sc, member);
    }
}

// The sites whose factors may differ from the parent's (see evalcache.cpp).
static void findReached(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                        EvalScratch& sc) {
    sc.reached.clear();
    for (int d : sc.changedKind) {
        // A Duplicator sums factors by its neighbours' kinds, so it is reached even when no boost
        // changed.
        reach(sc, d);
        for (uint32_t e = net.firstNeighbor[d]; e < net.firstNeighbor[d + 1]; e++)
            if (kinds[net.neighbor[e]] == Duplicator) reach(sc, net.neighbor[e]);
    }
    // A site's output is multiplied by its neighbours' boosts, so each changed boost touches the
    // sites around it.
    for (int x : sc.boostChanged)
        for (uint32_t e = net.firstNeighbor[x]; e < net.firstNeighbor[x + 1]; e++)
            reach(sc, net.neighbor[e]);
    // A changed site can join chains or split one. Walking from the site and from each neighbour
    // covers every resulting piece, and chainSeen keeps a merged chain from being walked twice.
    for (int d : sc.changedKind) {
        walkChain(net, cache, kinds, sc, d);
        for (uint32_t e = net.firstNeighbor[d]; e < net.firstNeighbor[d + 1]; e++)
            walkChain(net, cache, kinds, sc, net.neighbor[e]);
    }
}

// New terms of the reached sites whose values changed, in site order.
// False when a value leaves the range SiteTerm covers.
static bool findChanges(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                        EvalScratch& sc) {
    uint32_t st = sc.stamp;
    const ProbeKind* old = cache.setup.data();
    // newChain and newBoost hold leftovers from earlier offspring wherever the mark is old; there
    // the parent's value still applies.
    auto chainOf = [&](int y) { return sc.chainSeen[y] == st ? sc.newChain[y] : cache.chain[y]; };
    auto boostOf = [&](int y) { return sc.boostSeen[y] == st ? sc.newBoost[y] : cache.boost[y]; };
    sc.changes.clear();
    for (int a : sc.reached) {
        double factors[totalCount];
        siteFactors(net, kinds, a, chainOf, boostOf, factors);
        SiteChange change{a, 0, {}};
        for (int t = 0; t < totalCount; t++) {
            bool differs = factors[t] != cache.factor[t][a];
            // The revenue base depends on the kind too (sightseeing).
            if (t == 1 && isResearch(kinds[a]) != isResearch(old[a])) differs = true;
            if (!differs) continue;
            if (!siteTermOf(net, kinds, a, t, factors[t], change.term[t])) return false;
            change.mask |= 1u << t;
        }
        if (change.mask != 0) sc.changes.push_back(change);
    }
    // Sites were reached in discovery order, but childTotal needs ascending sites because rounding
    // depends on the total so far.
    std::sort(sc.changes.begin(), sc.changes.end(),
              [](const SiteChange& a, const SiteChange& b) { return a.site < b.site; });
    return true;
}

// 2^30 is half the int32_t range, so an accepted total fits the casts in scoreChild.
static const int64_t totalLimit = 1 << 30;

// The offspring's total t: the parent's running total shifted by the
// changes so far, until a shift could make an unchanged site round the
// other way; from there the sum is redone site by site. -1 when the
// total leaves the range SiteTerm covers.
static int64_t childTotal(const EvalNetwork& net, const EvalCache& cache, EvalScratch& sc,
                          int t) {
    const std::vector<int32_t>& running = cache.running[t];
    int64_t shift = 0;
    size_t c = 0, count = sc.changes.size();
    for (; c < count; c++) {
        const SiteChange& ch = sc.changes[c];
        if (!(ch.mask & (1u << t))) continue;
        // running[i] is the parent's total before site i. If it is 1000 before this site and 1074
        // after, a new whole of 90 gives 1090 and a shift of 16; with roundUpFrom at 1090 or
        // lower, 1091 and 17.
        int64_t after = running[ch.site] + shift + ch.term[t].whole;
        after += static_cast<uint64_t>(after) >= ch.term[t].roundUpFrom ? 1 : 0;
        // The old shift is already inside after, so this replaces it rather than adding to it.
        shift = after - running[ch.site + 1];
        bool flips = shift > 0 ? shift >= cache.riseSlack[t][ch.site + 1]
                               : shift < 0 && -shift >= cache.fallSlack[t][ch.site + 1];
        if (!flips) continue;
        sc.redone[t]++;
        int64_t total = after;
        c++;
        // From here each site is added afresh, with its new term if it has one for t and the
        // parent's otherwise.
        for (int i = ch.site + 1; i < net.n; i++) {
            while (c < count && (sc.changes[c].site < i || !(sc.changes[c].mask & (1u << t)))) c++;
            const SiteTerm& term =
                c < count && sc.changes[c].site == i ? sc.changes[c].term[t] : cache.term[t][i];
            total += term.whole;
            total += static_cast<uint64_t>(total) >= term.roundUpFrom ? 1 : 0;
            if (total >= totalLimit) return -1;
        }
        return total;
    }
    // No rounding flipped, so the last shift carries to the end; with no change to t it is 0 and
    // the parent's total stands.
    int64_t total = running[net.n] + shift;
    return total >= totalLimit ? -1 : total;
}

bool scoreChild(const EvalNetwork& net, const EvalCache& cache, const Setup& child,
                const std::vector<uint32_t>& touched, EvalScratch& sc, double& score) {
    int n = net.n;
    newStamp(sc, n);
    const ProbeKind* kinds = child.data();
    sc.changedKind.clear();
    for (uint32_t x : touched) {
        // touched may repeat a site, lie past the table or name a site whose kind ended up the
        // same; none of these counts as a change.
        if (x >= static_cast<uint32_t>(n) || kinds[x] == cache.setup[x] || sc.inChanged[x] == sc.stamp)
            continue;
        sc.inChanged[x] = sc.stamp;
        sc.changedKind.push_back(static_cast<int>(x));
    }
    // False means the offspring equals its parent, and score is left unset.
    if (sc.changedKind.empty()) return false;
    if (cache.fast) {
        findBoostChanges(net, cache, kinds, sc);
        findReached(net, cache, kinds, sc);
        if (findChanges(net, cache, kinds, sc)) {
            int64_t totals[totalCount];
            bool inRange = true;
            for (int t = 0; t < totalCount; t++) {
                totals[t] = childTotal(net, cache, sc, t);
                inRange = inRange && totals[t] >= 0;
            }
            if (inRange) {
                OutputTotals out;
                out.miranium = static_cast<int32_t>(totals[0]);
                out.revenue = static_cast<int32_t>(totals[1]);
                out.storage = static_cast<int32_t>(totals[2]);
                score = weightedScore(out);
                return true;
            }
        }
    }
    sc.exact++;
    score = exactScore(net, child);
    return true;
}

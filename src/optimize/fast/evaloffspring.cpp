// evaloffspring.cpp - scoring an offspring from its parent's cache.
//
// D is the set of sites whose kind the exchanges changed. Sets of sites
// are 128-bit masks (siteset.h), so the neighbourhoods, chains and kind
// classes of the offspring come from a few word operations on the
// parent's sets.
//
// The steps of scoreOffspring, in the order it takes them, and the
// section each lives in:
//   changedSites      D                            section D
//   boostsReached     the sites the boosts reach   Boosts
//   chainlessAtMost   most offspring end here      A bound before the chains
//   findReached       the offspring's chains       Chains
//   findChanges       the new terms                Terms
//   certainlyAtMost   bounds from the new terms    Bounds of the totals
//   shiftTotals       the parent's totals shifted  Totals
//   finishTotal       a total redone if it must    Totals
//   estimatedAtMost   the exact totals judged      Bounds of the totals
// A setup whose values leave the range SiteTerm covers is scored by the
// plain evaluation instead. Each step is defined before the steps that
// use it, so the entry below is followed by its pieces bottom-up within
// each section.
#include <algorithm>
#include <cmath>

#include "optimize/fast/evaloffspring.h"
#include "optimize/fast/evalsite.h"

// [SECTION] Entry

static SiteSet changedSites(const EvalCache& cache, const ProbeKind* kinds,
                            const std::vector<uint32_t>& touched, int n);
static bool placedKindChanged(const EvalCache& cache, const ProbeKind* kinds,
                              const std::vector<uint32_t>& touched, int n);
static inline SiteSet boostsReached(const EvalNetwork& net, const EvalCache& cache,
                                    const ProbeKind* kinds, const SiteSet& changed,
                                    EvalScratch& sc, SiteSet& newBonus);
static bool chainlessAtMost(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                            const SiteSet& changed, const SiteSet& newBonus,
                            const SiteSet& boosted, EvalScratch& sc, double threshold);
static bool chainlessBounds(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                            const SiteSet& changed, const SiteSet& newBonus,
                            const SiteSet& boosted, EvalScratch& sc, int64_t high[totalCount]);
static bool termsResult(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                        const SiteSet& changed, const SiteSet& newBonus, const SiteSet& boosted,
                        EvalScratch& sc, const double* threshold, ChildResult& result,
                        double& score);
static inline void clearAdded(EvalScratch& sc);

// scoreChild and scoreChildAbove; threshold null: always score.
static ChildResult scoreOffspring(const EvalNetwork& net, const EvalCache& cache,
                                  const Setup& child, const std::vector<uint32_t>& touched,
                                  EvalScratch& sc, const double* threshold, double& score) {
    int n = net.n;
    const ProbeKind* kinds = child.data();
    SiteSet changed;
    if (cache.termsHold) changed = changedSites(cache, kinds, touched, n);
    if (cache.termsHold ? isEmpty(changed) : !placedKindChanged(cache, kinds, touched, n))
        return childSame;
    if (cache.termsHold) {
        SiteSet newBonus;
        SiteSet boosted = boostsReached(net, cache, kinds, changed, sc, newBonus);
        if (threshold &&
            chainlessAtMost(net, cache, kinds, changed, newBonus, boosted, sc, *threshold)) {
            clearAdded(sc);
            return childAtMost;
        }
        ChildResult result;
        if (termsResult(net, cache, kinds, changed, newBonus, boosted, sc, threshold, result, score))
            return result;
    }
    sc.plainScored++;
    score = weightedScore(outputTotals(child, sc.plainWork), net.weights);
    return childScored;
}

bool chainlessTotalsBound(const EvalNetwork& net, const EvalCache& cache, const Setup& child,
                          const std::vector<uint32_t>& touched, EvalScratch& sc,
                          int64_t high[totalCount]) {
    if (!cache.termsHold) return false;
    const ProbeKind* kinds = child.data();
    SiteSet changed = changedSites(cache, kinds, touched, net.n);
    if (isEmpty(changed)) return false;
    SiteSet newBonus;
    SiteSet boosted = boostsReached(net, cache, kinds, changed, sc, newBonus);
    bool bounded = chainlessBounds(net, cache, kinds, changed, newBonus, boosted, sc, high);
    clearAdded(sc);
    return bounded;
}

bool scoreChild(const EvalNetwork& net, const EvalCache& cache, const Setup& child,
                const std::vector<uint32_t>& touched, EvalScratch& sc, double& score) {
    return scoreOffspring(net, cache, child, touched, sc, nullptr, score) == childScored;
}

ChildResult scoreChildAbove(const EvalNetwork& net, const EvalCache& cache, const Setup& child,
                            const std::vector<uint32_t>& touched, EvalScratch& sc,
                            double threshold, double& score) {
    return scoreOffspring(net, cache, child, touched, sc, &threshold, score);
}

// [SECTION] D

// Whether a placed site of touched holds another kind than in the parent.
static bool placedKindChanged(const EvalCache& cache, const ProbeKind* kinds,
                              const std::vector<uint32_t>& touched, int n) {
    for (uint32_t x : touched)
        if (x < static_cast<uint32_t>(n) && kinds[x] != cache.setup[x]) return true;
    return false;
}

// D for a fast cache: the placed sites of touched whose kind differs from
// the parent's, set without branches. Exchanges of two equal kinds (two of
// the many Basic probes) are common enough that a branch on it cost the
// one-thread search 1%.
static SiteSet changedSites(const EvalCache& cache, const ProbeKind* kinds,
                            const std::vector<uint32_t>& touched, int n) {
    // Both words kept in registers: or-ing into the word at y >> 6 stored
    // to memory at a variable index, and the reads of the set that follow
    // waited for the store (3% of the one-thread search in a profile).
    uint64_t low = 0, high = 0;
    for (uint32_t x : touched) {
        bool placed = x < static_cast<uint32_t>(n);
        uint32_t y = placed ? x : 0;
        uint64_t bit = static_cast<uint64_t>(placed & (kinds[y] != cache.setup[y])) << (y & 63);
        uint64_t inHigh = 0 - static_cast<uint64_t>(y >> 6);
        low |= bit & ~inHigh;
        high |= bit & inHigh;
    }
    SiteSet changed;
    changed.w[0] = low;
    changed.w[1] = high;
    return changed;
}

// [SECTION] Boosts

// The offspring's sites of kind k: the parent's, moved by D.
static inline SiteSet childKindSites(const EvalCache& cache, const EvalScratch& sc,
                                     const SiteSet& changed, ProbeKind k) {
    return without(cache.kindSites[k], changed) | sc.added[k];
}

// Notes boost as the new boostFactor of site i when it differs from the
// parent's and counts (a Duplicator of D is noted with its product
// instead), marking i's neighbours as reboosted. Without a branch on
// whether it changed: newBoost is only read for the sites in boosted.
static inline void noteBoost(const EvalNetwork& net, const EvalCache& cache, int i, double boost,
                             bool counts, EvalScratch& sc) {
    uint64_t differs = (boost != cache.boost[i]) & counts;
    sc.newBoost[i] = boost;
    sc.boosted.w[i >> 6] |= differs << (i & 63);
    uint64_t mask = 0 - differs;
    sc.reboosted.w[0] |= net.near[i].w[0] & mask;
    sc.reboosted.w[1] |= net.near[i].w[1] & mask;
}

// boostFactor of site i, a Duplicator in the offspring, over its padded
// neighbours: the padding is the site itself, whose multiplier (a
// Duplicator's, 1.0) leaves the product bit for bit, and the loop's end
// is always predicted, as in productBoostIn.
static inline double paddedDuplicatorBoost(const EvalNetwork& net, const ProbeKind* kinds, int i) {
    const uint16_t* neighbors = net.paddedNeighbor.data() + net.maxDegree * i;
    double product = 1.0;
    for (int j = 0; j < net.maxDegree; j++) product *= probeFactors[kinds[neighbors[j]]].multiplier;
    return product;
}

// The sites whose boosts reach a change: D, the Duplicators next to D,
// and the neighbours of sites whose boostFactor changed. Also notes the
// sites of D by new kind in sc.added, and in newBonus those whose new
// kind takes a chain bonus, set without branches on the random kinds.
static inline SiteSet boostsReached(const EvalNetwork& net, const EvalCache& cache,
                                    const ProbeKind* kinds, const SiteSet& changed,
                                    EvalScratch& sc, SiteSet& newBonus) {
    SiteSet around;
    sc.boosted = SiteSet();
    sc.reboosted = SiteSet();
    if (sc.newBoost.size() != static_cast<size_t>(net.n)) sc.newBoost.assign(net.n, 0.0);
    for (SiteSet d = changed; !isEmpty(d);) {
        int i = takeFirst(d);
        setSite(sc.added[kinds[i]], i);
        around |= net.near[i];
        newBonus.w[i >> 6] |= static_cast<uint64_t>(takesChainBonus(kinds[i])) << (i & 63);
        // The boostFactor of a site of D that is no Duplicator is its
        // kind's multiplier; the Duplicators are handled below.
        noteBoost(net, cache, i, probeFactors[kinds[i]].multiplier, kinds[i] != Duplicator, sc);
    }
    sc.duplicators = childKindSites(cache, sc, changed, Duplicator);
    SiteSet reached = changed | (around & sc.duplicators);
    // Only sites of D and Duplicators next to them change their boostFactor.
    for (SiteSet c = reached & sc.duplicators; !isEmpty(c);) {
        int i = takeFirst(c);
        noteBoost(net, cache, i, paddedDuplicatorBoost(net, kinds, i), true, sc);
    }
    return reached | sc.reboosted;
}

// [SECTION] Chains

// Notes chain, a chain of the offspring of size sites, as walked. Its
// sites whose chain bonus differs from the parent's (sites of D included:
// bonusSites holds the bonus of their old chain) note the new bonus class
// and are reached. The others need no note: only the bonus of a size is
// ever read, and theirs is the parent's.
static void noteChain(const EvalCache& cache, EvalScratch& sc, const SiteSet& chain,
                      int32_t size, SiteSet& walked, SiteSet& reached) {
    walked |= chain;
    int newClass = bonusClass(size);
    SiteSet moved = without(chain, cache.bonusSites[newClass]);
    sc.rechained |= moved;
    // The class as two bits, set for all the moved sites at once.
    for (int b = 0; b < 2; b++) {
        uint64_t mask = 0 - static_cast<uint64_t>((newClass >> b) & 1);
        sc.newClassBit[b].w[0] |= moved.w[0] & mask;
        sc.newClassBit[b].w[1] |= moved.w[1] & mask;
    }
    reached |= moved;
}

// Walks and notes the offspring's chain through s, among the sites same.
static void walkChain(const EvalNetwork& net, const EvalCache& cache, EvalScratch& sc,
                      const SiteSet& same, int s, SiteSet& walked, SiteSet& reached) {
    int32_t size;
    SiteSet chain = floodWithin(net, same, s, size);
    noteChain(cache, sc, chain, size, walked, reached);
}

// The offspring's chain through site i of D, which took kind k and has the
// neighbours seeds of that kind, when those are parent sites whose chains
// lost no site and meet no other site of D that takes k: i and those
// chains, from the cache without a walk (3 in 4 of the sites of D that
// join a chain). False otherwise.
static bool joinedChain(const EvalCache& cache, const EvalScratch& sc, const SiteSet& changed,
                        int i, ProbeKind k, const SiteSet& seeds, SiteSet& chain, int32_t& size) {
    if (!isEmpty(seeds & changed)) return false;
    SiteSet others = without(sc.added[k], singleSite(i));
    chain = singleSite(i);
    size = 1;
    for (SiteSet m = seeds; !isEmpty(m);) {
        int s = takeFirst(m);
        // Two neighbours on one parent chain (it holds a loop through i).
        if (hasSite(chain, s)) continue;
        const ChainLeave& cl = cache.leave[s];
        if (!isEmpty((cl.rest & changed) | (cl.around & others))) return false;
        chain |= cl.rest | singleSite(s);
        size += cache.chain[s];
    }
    return true;
}

// Notes the chains left behind by a site of D as cl gives them.
static inline void noteLeave(EvalScratch& sc, const ChainLeave& cl, SiteSet& reached) {
    sc.rechained |= cl.moved;
    sc.newClassBit[0] |= cl.classBit[0];
    sc.newClassBit[1] |= cl.classBit[1];
    reached |= cl.moved;
}

// The chains the sites of D in newBonus lie on in the offspring, walked
// or from the cache, their sites whose class moved added to reached.
static inline void joinedChains(const EvalNetwork& net, const EvalCache& cache,
                                const ProbeKind* kinds, const SiteSet& changed,
                                const SiteSet& newBonus, EvalScratch& sc, SiteSet& walked,
                                SiteSet& reached) {
    SiteSet alone;
    for (SiteSet d = newBonus; !isEmpty(d);) {
        int i = takeFirst(d);
        if (hasSite(walked, i)) continue;
        SiteSet same = childKindSites(cache, sc, changed, kinds[i]);
        // Most sites of D, 7 in 8, lie on a chain of one: noted together
        // below rather than walked.
        SiteSet seeds = net.near[i] & same;
        if (isEmpty(seeds)) {
            alone |= singleSite(i);
            continue;
        }
        SiteSet chain;
        int32_t size;
        if (joinedChain(cache, sc, changed, i, kinds[i], seeds, chain, size))
            noteChain(cache, sc, chain, size, walked, reached);
        else walkChain(net, cache, sc, same, i, walked, reached);
    }
    // A chain of one has bonus class 0: no class bit to set.
    SiteSet moved = without(alone, cache.bonusSites[0]);
    sc.rechained |= moved;
    reached |= moved;
    walked |= alone;
}

// The chains the sites of D left behind, from the cache's leave records
// or walked, their sites whose class moved added to reached. Sites of D
// that left a chain of one leave nothing behind.
static inline void leftChains(const EvalNetwork& net, const EvalCache& cache,
                              const SiteSet& changed, EvalScratch& sc, SiteSet& walked,
                              SiteSet& reached) {
    const ProbeKind* old = cache.setup.data();
    for (SiteSet d = changed & cache.linkedSites; !isEmpty(d);) {
        int i = takeFirst(d);
        // The common case, 3 in 4 of them: the chain i left is untouched
        // otherwise, and the cache has what its rest becomes. No walk of
        // another site of D reaches that rest either: it would need a site
        // on i's chain or next to it that takes its kind.
        const ChainLeave& cl = cache.leave[i];
        if (isEmpty((cl.rest & changed) | (cl.around & sc.added[old[i]]))) {
            noteLeave(sc, cl, reached);
            continue;
        }
        SiteSet same = childKindSites(cache, sc, changed, old[i]);
        for (SiteSet seeds = net.near[i] & same; !isEmpty(seeds);) {
            int s = takeFirst(seeds);
            if (!hasSite(walked, s)) walkChain(net, cache, sc, same, s, walked, reached);
        }
    }
}

// Clears the sites of D noted by new kind: a fixed count of stores, no
// loop over D.
static inline void clearAdded(EvalScratch& sc) {
    for (SiteSet& s : sc.added) s = SiteSet();
}

// The sites whose factors may differ from the parent's (see evalcache.cpp):
// D, the Duplicators next to D, the neighbours of sites whose boostFactor
// changed (boosted, what boostsReached returned, with newBonus), and the
// sites of changed chains whose bonus changed.
static SiteSet findReached(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                           const SiteSet& changed, const SiteSet& newBonus, const SiteSet& boosted,
                           EvalScratch& sc) {
    SiteSet reached = boosted;
    // A chain of the offspring that holds no site of D can only differ from
    // the parent's by having lost a site of D that held its kind, so it
    // holds a neighbour of that site with the site's old kind.
    sc.rechained = SiteSet();
    sc.newClassBit[0] = sc.newClassBit[1] = SiteSet();
    // The chains may be found in any order, walked or from the cache: each
    // site lies on one chain of the offspring, and a chain noted again
    // notes the same classes.
    SiteSet walked;
    joinedChains(net, cache, kinds, changed, newBonus, sc, walked, reached);
    leftChains(net, cache, changed, sc, walked, reached);
    clearAdded(sc);
    return reached;
}

// [SECTION] Terms

// kindFactors of every kind. Filled before main (probeFactors is a
// constant), so reading it needs no guard of a function-local static.
struct KindTable {
    KindFactors kind[probeKindCount];
    KindTable() {
        for (int k = 0; k < probeKindCount; k++) kind[k] = kindFactors(k);
    }
};
static const KindTable kindTable;

// Notes the new term of site a for total t.
static inline void addChange(EvalScratch& sc, int t, int a, const SiteTerm& term) {
    setSite(sc.termChanged[t], a);
    sc.newTerm[t][a] = term;
}

// Notes term as the new term of site a for total t, a change only when
// it differs from the parent's, without a branch on that (a change noted
// with the parent's term would move no total either).
static inline void noteTerm(const EvalCache& cache, EvalScratch& sc, int t, int a,
                            const SiteTerm& term) {
    const SiteTerm& was = cache.term[t][a];
    uint64_t differs = (term.whole != was.whole) | (term.roundUpFrom != was.roundUpFrom);
    sc.termChanged[t].w[a >> 6] |= differs << (a & 63);
    sc.newTerm[t][a] = term;
}

// The parent's terms as the new terms of site a for every total, to be
// overwritten where they change: shiftTotals reads the new terms of a
// site for all totals once any of them changed.
static inline void keepTerms(const EvalCache& cache, EvalScratch& sc, int a) {
    for (int t = 0; t < totalCount; t++) sc.newTerm[t][a] = cache.term[t][a];
}

// The bonus class walkChain noted for site a of rechained.
static inline int newBonusClass(const EvalScratch& sc, int a) {
    return static_cast<int>(hasSite(sc.newClassBit[0], a)) |
           static_cast<int>(hasSite(sc.newClassBit[1], a)) << 1;
}

// The bonus class of site a's chain in the offspring.
static inline int childBonusClass(const EvalCache& cache, const EvalScratch& sc, int a) {
    // Both classes taken and one kept by a mask: a branch on rechained
    // cost the one-thread search 1%.
    int parentClass = bonusClass(cache.chain[a]);
    int moved = 0 - static_cast<int>(hasSite(sc.rechained, a));
    return parentClass ^ ((parentClass ^ newBonusClass(sc, a)) & moved);
}

// 1.0 for every site: the factor productBoostIn reads for its padding.
// Filled before main, so reading it needs no guard.
struct OneFactors {
    double factor[maxSetSites];
    OneFactors() { std::fill(factor, factor + maxSetSites, 1.0); }
};
static const OneFactors oneFactors;

// B(i) of site a in the offspring as the product of its neighbours'
// boostFactors, in neighbour order, for the networks where
// offspringBoostIn cannot take quotients. Each factor is read from the
// parent's or the new factors by indexing with whether the neighbour was
// boosted: written as a choice, it compiled to a branch that missed often
// enough to cost the one-thread search 2%. The loop runs the network's
// largest degree for every site, its padding multiplying by 1.0 (which
// leaves the product bit for bit), so its end is always predicted: 2%
// faster than a loop to the site's own degree (1 to 4 on the built-in
// table).
static double productBoostIn(const EvalNetwork& net, const EvalCache& cache,
                             const EvalScratch& sc, int a) {
    const double* factors[4] = {cache.boost.data(), sc.newBoost.data(), oneFactors.factor,
                                oneFactors.factor};
    int degree = static_cast<int>(net.firstNeighbor[a + 1] - net.firstNeighbor[a]);
    const uint16_t* neighbors = net.paddedNeighbor.data() + net.maxDegree * a;
    double boost = 1.0;
    for (int j = 0; j < net.maxDegree; j++) {
        int y = neighbors[j];
        // 0 or 1: the parent's or the new factor; 2 or 3: padding.
        int source = static_cast<int>(hasSite(sc.boosted, y)) | static_cast<int>(j >= degree) << 1;
        boost *= factors[source][y];
    }
    return boost;
}

// B(i) of site a in the offspring, bit for bit the product of its
// neighbours' boostFactors in neighbour order. Where net.boostQuotients
// holds, every such product is exact, so the parent's B(i) divided by the
// old boostFactor of each neighbour whose factor changed (usually one or
// none) and multiplied by its new one is that product: 2.5 to 3.5% faster
// on the one-thread search than the product over all neighbours (400
// iterations, medians of 10 alternated runs: 2.06 against 2.13 s, and
// 2.18 against 2.23 s).
static double offspringBoostIn(const EvalNetwork& net, const EvalCache& cache,
                               const EvalScratch& sc, int a) {
    if (!net.boostQuotients) return productBoostIn(net, cache, sc, a);
    double boost = cache.boostIn[a];
    for (SiteSet m = net.near[a] & sc.boosted; !isEmpty(m);) {
        int y = takeFirst(m);
        boost = boost / cache.boost[y] * sc.newBoost[y];
    }
    return boost;
}

// The term change of reached site a, which kept its kind, is no
// Duplicator and has the parent's B(i): only its chain bonus moved, and
// the parent has the term for each bonus ready. False when the value
// leaves the range SiteTerm covers.
static bool rechainedChange(const EvalCache& cache, const ProbeKind* kinds, int a,
                            EvalScratch& sc) {
    int t = kindTable.kind[kinds[a]].boosted;
    if (t == totalCount) return true;
    const SiteTerm& term = cache.byBonus[4 * a + newBonusClass(sc, a)];
    if (term.whole < 0) return false;
    keepTerms(cache, sc, a);
    addChange(sc, t, a, term);
    return true;
}

// boostedTerm for a B(i) without a slot, from the memo. Kept out of line
// and cold: with the memo in it, the compiler called boostedTerm instead
// of inlining it, and the one-thread search ran 1.5% slower.
__attribute__((noinline, cold)) static bool rareBoostedTerm(const EvalNetwork& net,
                                                           const ProbeKind* kinds, int a,
                                                           const KindFactors& kf, int chainClass,
                                                           double boost, EvalScratch& sc,
                                                           SiteTerm& term) {
    if (kf.boosted == totalCount) return true;  // no total to take it
    double factor = kf.base[kf.boosted] * bonusOfClass[chainClass] * boost;
    return memoTerm(net, kinds, a, kf.boosted, factor, sc, term);
}

// The term of the total site a's chain bonus multiplies, for kind k with
// factors kf and B(i) boost: from the network's table when B(i) has a
// slot (slot, boostSlot of boost).
static inline bool boostedTerm(const EvalNetwork& net, const ProbeKind* kinds, int a,
                               const KindFactors& kf, const KindTerms& kt, int chainClass,
                               double boost, int slot, EvalScratch& sc, SiteTerm& term) {
    if (slot < 0) return rareBoostedTerm(net, kinds, a, kf, chainClass, boost, sc, term);
    term = net.boostTerms[kt.boostRow + 4 * slot + chainClass];
    return term.whole >= 0;
}

// The term change of reached site a, which kept its kind, one that takes
// a chain bonus, and has a neighbour whose boostFactor changed: only the
// factor its chain bonus and B(i) multiply can differ, the others are the
// kind's bases as in the parent.
static bool reboostedChange(const EvalNetwork& net, const EvalCache& cache,
                            const ProbeKind* kinds, int a, EvalScratch& sc) {
    ProbeKind k = kinds[a];
    const KindFactors& kf = kindTable.kind[k];
    const KindTerms& kt = net.kindTerms[net.n * k + a];
    double boost = offspringBoostIn(net, cache, sc, a);
    int chainClass = childBonusClass(cache, sc, a);
    SiteTerm term;
    if (!boostedTerm(net, kinds, a, kf, kt, chainClass, boost, boostSlot(boost), sc, term))
        return false;
    keepTerms(cache, sc, a);
    noteTerm(cache, sc, kf.boosted, a, term);
    return true;
}

// The terms of site a, which holds no Duplicator in the offspring, for its
// kind there, chain bonus class chainClass and B(i) as in the offspring.
// The totals its chain bonus does not multiply take the kind's bases
// whatever B(i) is, so their terms come from the network's table. A kind
// without a chain bonus takes its boosted term too, from a row of terms 0,
// into terms[totalCount], which no total reads: a branch on the kind
// (Basic, a third of the late-game sites, takes none) cost the one-thread
// search 2%. False when a value leaves the range SiteTerm covers.
static inline bool offspringTerms(const EvalNetwork& net, const EvalCache& cache,
                                  const ProbeKind* kinds, int a, int chainClass, EvalScratch& sc,
                                  SiteTerm terms[totalCount + 1]) {
    ProbeKind k = kinds[a];
    const KindTerms& kt = net.kindTerms[net.n * k + a];
    const KindFactors& kf = kindTable.kind[k];
    for (int t = 0; t < totalCount; t++) terms[t] = kt.base[t];
    terms[totalCount] = SiteTerm{0, 0};
    // The parent's B(i) comes with its slot.
    double boost = cache.boostIn[a];
    int slot = cache.boostInSlot[a];
    if (hasSite(sc.reboosted, a)) {
        boost = offspringBoostIn(net, cache, sc, a);
        slot = boostSlot(boost);
    }
    if (!boostedTerm(net, kinds, a, kf, kt, chainClass, boost, slot, sc, terms[kf.boosted]))
        return false;
    for (int t = 0; t < totalCount; t++)
        if (terms[t].whole < 0) return false;
    return true;
}

// The term changes of reached site a of D, which took a kind other than
// Duplicator.
static bool newKindChanges(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                           int a, EvalScratch& sc) {
    SiteTerm terms[totalCount + 1];
    if (!offspringTerms(net, cache, kinds, a, childBonusClass(cache, sc, a), sc, terms))
        return false;
    for (int t = 0; t < totalCount; t++) noteTerm(cache, sc, t, a, terms[t]);
    return true;
}

// duplicatorFactors of site a over its padded neighbours, the padding
// taken as a Duplicator, which adds 0.0 to every sum (leaving the sums of
// non-negative values bit for bit) and nothing to the Storage count: a
// fixed loop count, as in productBoostIn (1% on the one-thread search).
static inline void paddedDuplicatorFactors(const EvalNetwork& net, const ProbeKind* kinds, int a,
                                           double boost, double out[totalCount]) {
    DuplicatorSums sums;
    int degree = static_cast<int>(net.firstNeighbor[a + 1] - net.firstNeighbor[a]);
    const uint16_t* neighbors = net.paddedNeighbor.data() + net.maxDegree * a;
    for (int j = 0; j < net.maxDegree; j++) {
        int padding = 0 - static_cast<int>(j >= degree);
        addNeighborShares(sums, (kinds[neighbors[j]] & ~padding) | (Duplicator & padding));
    }
    duplicatorFactorsOf(sums, boost, out);
}

// The terms of site a, a Duplicator in the offspring, each taken from the
// memo. False when a value leaves the range SiteTerm covers.
static inline bool duplicatorTerms(const EvalNetwork& net, const EvalCache& cache,
                                   const ProbeKind* kinds, int a, EvalScratch& sc,
                                   SiteTerm terms[totalCount]) {
    double factors[totalCount];
    paddedDuplicatorFactors(net, kinds, a, offspringBoostIn(net, cache, sc, a), factors);
    for (int t = 0; t < totalCount; t++)
        if (!memoTerm(net, kinds, a, t, factors[t], sc, terms[t])) return false;
    return true;
}

// The term changes of reached site a, a Duplicator in the offspring, noted
// without a branch on whether its factors changed.
static bool duplicatorChanges(const EvalNetwork& net, const EvalCache& cache,
                              const ProbeKind* kinds, int a, EvalScratch& sc) {
    SiteTerm terms[totalCount];
    if (!duplicatorTerms(net, cache, kinds, a, sc, terms)) return false;
    for (int t = 0; t < totalCount; t++) noteTerm(cache, sc, t, a, terms[t]);
    return true;
}

// New terms of the reached sites whose values changed. The sites are
// taken class by class (kept kind with B(i) as the parent's, kept kind
// with B(i) redone, new kind, Duplicator), so the branch to each class's
// path is not mispredicted on every site. False when a value leaves the
// range SiteTerm covers.
static bool findChanges(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                        const SiteSet& changed, const SiteSet& reached, EvalScratch& sc) {
    for (int t = 0; t < totalCount; t++) sc.termChanged[t] = SiteSet();
    SiteSet kept = without(reached, changed | sc.duplicators);
    for (SiteSet m = without(kept, sc.reboosted); !isEmpty(m);)
        if (!rechainedChange(cache, kinds, takeFirst(m), sc)) return false;
    // A kept kind without a chain bonus has the kind's bases whatever B(i) is.
    for (SiteSet m = kept & sc.reboosted & cache.chainKindSites; !isEmpty(m);)
        if (!reboostedChange(net, cache, kinds, takeFirst(m), sc)) return false;
    for (SiteSet m = without(changed, sc.duplicators); !isEmpty(m);)
        if (!newKindChanges(net, cache, kinds, takeFirst(m), sc)) return false;
    for (SiteSet m = reached & sc.duplicators; !isEmpty(m);)
        if (!duplicatorChanges(net, cache, kinds, takeFirst(m), sc)) return false;
    return true;
}

// [SECTION] Totals

// Total t summed again from site `from` on, starting at total: only the
// sites that may round up and the changed ones are visited; the whole
// parts of the sites between are added at once.
static int64_t redoTotal(const EvalNetwork& net, const EvalCache& cache, const EvalScratch& sc,
                         int t, int from, int64_t total) {
    SiteSet changes = sitesFrom(sc.termChanged[t], from);
    const std::vector<int16_t>& mayRound = cache.mayRound[t];
    const std::vector<int32_t>& wholes = cache.wholeBefore[t];
    size_t r = cache.nextMayRound[t][from];
    int pos = from, n = net.n;
    for (;;) {
        int nextRound = r < mayRound.size() ? mayRound[r] : n;
        int nextChange = isEmpty(changes) ? n : firstSite(changes);
        int q = std::min(nextRound, nextChange);
        if (q == n) break;
        total += wholes[q] - wholes[pos];
        if (q == nextChange) total = addTerm(total, sc.newTerm[t][takeFirst(changes)]);
        else total = addTerm(total, cache.term[t][q]);
        if (q == nextRound) r++;
        pos = q + 1;
    }
    return total + wholes[n] - wholes[pos];
}

// Total t of the offspring as far as the parent's running totals give it:
// shifted by the changes so far, until a shift could make an unchanged
// site round the other way. Then the sum is still to be redone from site
// `from` on (the changes there included), starting at `total`; from < 0:
// total is the offspring's total.
struct ShiftedTotal {
    int64_t total;
    int from;
};

// One site's step of shiftTotals for total t: while open, a flip closes
// the total with the sum to redo from the next site on.
static inline void shiftStep(const EvalCache& cache, const EvalScratch& sc, int t, int site,
                             int64_t& shift, bool& open, ShiftedTotal& part) {
    const ShiftSite& at = cache.shiftAt[t][site];
    int64_t after = addTerm(at.before + shift, sc.newTerm[t][site]);
    shift = after - at.after;
    bool flips = static_cast<uint64_t>(shift + at.fallBelow) >= at.range;
    if (flips & open) {
        part = ShiftedTotal{after, site + 1};
        open = false;
    }
}

// Every total shifted, in one pass over the sites where any total's term
// changed. A site whose term for t did not change adds the parent's term:
// while t has not flipped, that leaves t's shift as it is (the slacks from
// that site on are at least those of t's earlier change that passed the
// test) and passes the test again. One loop with three independent chains
// instead of a loop per total ran the one-thread search 1% faster; taking
// the parent's term through a test of termChanged instead of keepTerms
// made it 17% slower.
static void shiftTotals(const EvalNetwork& net, const EvalCache& cache, const EvalScratch& sc,
                        ShiftedTotal part[totalCount]) {
    int64_t shift0 = 0, shift1 = 0, shift2 = 0;
    bool open0 = true, open1 = true, open2 = true;
    SiteSet any = sc.termChanged[0] | sc.termChanged[1] | sc.termChanged[2];
    while (!isEmpty(any)) {
        int site = takeFirst(any);
        shiftStep(cache, sc, 0, site, shift0, open0, part[0]);
        shiftStep(cache, sc, 1, site, shift1, open1, part[1]);
        shiftStep(cache, sc, 2, site, shift2, open2, part[2]);
    }
    if (open0) part[0] = ShiftedTotal{cache.running[0][net.n] + shift0, -1};
    if (open1) part[1] = ShiftedTotal{cache.running[1][net.n] + shift1, -1};
    if (open2) part[2] = ShiftedTotal{cache.running[2][net.n] + shift2, -1};
}

// The offspring's total t, or -1 when it leaves the range SiteTerm covers.
static int64_t finishTotal(const EvalNetwork& net, const EvalCache& cache, EvalScratch& sc, int t,
                           const ShiftedTotal& part) {
    int64_t total = part.total;
    if (part.from >= 0) {
        sc.redone[t]++;
        total = redoTotal(net, cache, sc, t, part.from, part.total);
    }
    return total >= totalLimit ? -1 : total;
}

// [SECTION] Bounds of the totals

// Bounds of total t without redoing its sum. Every site adds its whole
// part, and one more exactly when it rounds up, which only a site whose
// term may round up (roundUpFrom below never) can do. From part.from on,
// the total is therefore part.total plus the whole parts of the sites
// left (the parent's, moved by the changes left), plus at most one for
// each parent site there that may round up and one for each change left
// (a changed site counted twice only widens the bound).
static void totalBounds(const EvalNetwork& net, const EvalCache& cache, const EvalScratch& sc,
                        int t, const ShiftedTotal& part, int64_t& low, int64_t& high) {
    if (part.from < 0) {
        low = high = part.total;
        return;
    }
    const std::vector<int32_t>& wholes = cache.wholeBefore[t];
    low = part.total + wholes[net.n] - wholes[part.from];
    int64_t changesLeft = 0;
    for (SiteSet changes = sitesFrom(sc.termChanged[t], part.from); !isEmpty(changes);) {
        int site = takeFirst(changes);
        low += sc.newTerm[t][site].whole - cache.term[t][site].whole;
        changesLeft++;
    }
    high = low + static_cast<int64_t>(cache.mayRound[t].size() - cache.nextMayRound[t][part.from]) +
           changesLeft;
}

// Whether the totals certainly score at most threshold, judged in
// doubles: weightedScore's long double products and sums cost more, and
// nearly every offspring scores far below the best so far. Each total (an
// int32) and weight (a float) is exact in a double; with m the sum of the
// products' magnitudes, the three double products and two sums put est
// within 2^-50 m of the exact sum E, and weightedScore's two long double
// sums (its products are exact) put its result within 2^-62 m of E. est
// plus 2^-40 m, rounded, still exceeds E + 2^-62 m; at most threshold, it
// keeps the long double result at most threshold, and so its rounding to
// double (threshold is a double, and rounding keeps order). Infinite or
// NaN weights never prune, as in certainlyAtMost.
static bool estimatedAtMost(const EvalNetwork& net, const int64_t totals[totalCount],
                            double threshold) {
    const float* weights = net.weightOf;
    double product[totalCount], magnitude = 0;
    for (int t = 0; t < totalCount; t++) {
        if (!std::isfinite(weights[t])) return false;
        product[t] = static_cast<double>(totals[t]) * static_cast<double>(weights[t]);
        magnitude += std::fabs(product[t]);
    }
    double est = product[2] + product[1] + product[0];
    return est + magnitude * 0x1p-40 <= threshold;
}

// Whether the offspring certainly scores at most threshold. The score
// rises with each total whose weight is positive and falls with those of
// negative weight: a total (an int32, exact in long double) times a float
// weight is exact in the 64-bit significand (31 + 24 bits), and rounding
// a sum to long double or to double never reverses an order. So
// weightedScore of the bounds picked by the weights' signs is an upper
// bound of the exact score, and estimatedAtMost of those bounds judges it.
// Infinite or NaN weights break that (0 times infinity) and never prune;
// nor do bounds past the terms' range.
static bool certainlyAtMost(const EvalNetwork& net, const EvalCache& cache, EvalScratch& sc,
                            const ShiftedTotal part[totalCount], double threshold) {
    const float* weights = net.weightOf;
    int64_t picked[totalCount];
    for (int t = 0; t < totalCount; t++) {
        if (!std::isfinite(weights[t])) return false;
        int64_t low, high;
        totalBounds(net, cache, sc, t, part[t], low, high);
        if (low < 0 || high >= totalLimit) return false;
        picked[t] = weights[t] < 0 ? low : high;
    }
    if (!estimatedAtMost(net, picked, threshold)) return false;
    sc.pruned++;
    return true;
}

// [SECTION] A bound before the chains
//
// Most offspring lose far more than any chain could give back: on the
// late-game example 96 in 100 score at least 1000 below the best so far,
// mostly through storage. Finding the offspring's chains and the new terms
// of every site they reach is most of the work the exact totals need, so
// an upper bound of the totals that needs neither is tried first. It
// leaves 97 in 100 offspring unscored there, at about half the cost of
// the exact path (one thread, 400 iterations, best of 6 runs alternated
// with the build without it: 2.59 against 1.98 s).
//
// Why it bounds: with every term in SiteTerm's range, a total is its
// start, plus each site's whole part, plus one for each site that rounds
// up. Take the sites the boosts reach (boostsReached: D, the Duplicators
// next to D, the neighbours of changed boostFactors) and the sites of the
// parent chains that a site of D joins (joinedSites). Any other site keeps
// its kind and B(i), and its chain in the offspring holds no site of D, so
// it lies within its parent chain: its bonus, and with it its value, can
// only fall (each product rounds monotonically). The reached sites are
// bounded by their terms with B(i) as in the offspring and the chain bonus
// at its bound, the joined sites by their term at the bound. A site adds
// at most its bound's whole part, plus one if the bound may round up: a
// smaller value with the same whole part lies further below the next
// integer, so it rounds up only where the larger one would. So the sites
// not bounded add at most their parent's whole parts, plus one for each
// parent term that may round up.

// The sites of the parent chains joined in the offspring by the sites of
// D in newBonus, through their neighbours of the same new kind that kept
// their kind, with those sites of D that have a neighbour of their new
// kind at all. classBit: a bound of the chain bonus class of each, bit b
// of it in classBit[b]. A site of D whose new chain meets no other site of
// D of its kind lies on a chain of at most itself and the parent chains
// it joins; otherwise the class is bounded by 3.
static SiteSet joinedSites(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                           const SiteSet& changed, const SiteSet& newBonus, const EvalScratch& sc,
                           SiteSet classBit[2]) {
    SiteSet joined;
    classBit[0] = classBit[1] = SiteSet();
    for (SiteSet d = newBonus; !isEmpty(d);) {
        int i = takeFirst(d);
        ProbeKind k = kinds[i];
        SiteSet same = net.near[i] & childKindSites(cache, sc, changed, k);
        if (isEmpty(same)) continue;
        SiteSet group = singleSite(i), around = net.near[i];
        for (SiteSet seeds = without(same, changed); !isEmpty(seeds);) {
            int s = takeFirst(seeds);
            const ChainLeave& cl = cache.leave[s];
            group |= cl.rest | singleSite(s);
            around |= cl.around;
        }
        SiteSet others = without(sc.added[k], singleSite(i));
        int bound = isEmpty(around & others) ? bonusClass(siteCount(group)) : 3;
        for (int b = 0; b < 2; b++) {
            uint64_t mask = 0 - static_cast<uint64_t>((bound >> b) & 1);
            classBit[b].w[0] |= group.w[0] & mask;
            classBit[b].w[1] |= group.w[1] & mask;
        }
        joined |= group;
    }
    return joined;
}

// The class bound joinedSites noted for site a.
static inline int joinedClass(const SiteSet classBit[2], int a) {
    return static_cast<int>(hasSite(classBit[0], a)) | static_cast<int>(hasSite(classBit[1], a))
                                                           << 1;
}

// What a site bounded by term adds at most beyond the parent's whole part
// was: its whole part, and one if it may round up.
static inline int64_t boundGain(const SiteTerm& term, const SiteTerm& was) {
    return static_cast<int64_t>(term.whole) + (term.roundUpFrom != neverRoundsUp) - was.whole;
}

// Adds to more how much more than in the parent site a, which holds no
// Duplicator in the offspring, can add to each total: its terms with B(i)
// as in the offspring and chain bonus class chainClass. False when a
// value leaves the range SiteTerm covers.
static bool boundedSite(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                        int a, int chainClass, EvalScratch& sc, int64_t more[totalCount]) {
    SiteTerm terms[totalCount + 1];
    if (!offspringTerms(net, cache, kinds, a, chainClass, sc, terms)) return false;
    for (int t = 0; t < totalCount; t++) more[t] += boundGain(terms[t], cache.term[t][a]);
    return true;
}

// As boundedSite for site a, a Duplicator in the offspring: its terms
// exactly.
static bool boundedDuplicator(const EvalNetwork& net, const EvalCache& cache,
                              const ProbeKind* kinds, int a, EvalScratch& sc,
                              int64_t more[totalCount]) {
    SiteTerm terms[totalCount];
    if (!duplicatorTerms(net, cache, kinds, a, sc, terms)) return false;
    for (int t = 0; t < totalCount; t++) more[t] += boundGain(terms[t], cache.term[t][a]);
    return true;
}

// Adds to more what the joined sites, which kept their kind and B(i), can
// add beyond the parent's: their terms at the class bound where it exceeds
// the parent's class (the cache has the terms of each class). False when
// a value leaves the range SiteTerm covers.
static bool joinedGains(const EvalCache& cache, const ProbeKind* kinds, const SiteSet& joined,
                        const SiteSet classBit[2], int64_t more[totalCount]) {
    for (SiteSet m = joined; !isEmpty(m);) {
        int a = takeFirst(m);
        int chainClass = joinedClass(classBit, a);
        if (chainClass <= bonusClass(cache.chain[a])) continue;
        int t = kindTable.kind[kinds[a]].boosted;
        const SiteTerm& term = cache.byBonus[4 * a + chainClass];
        if (term.whole < 0) return false;
        more[t] += boundGain(term, cache.term[t][a]);
    }
    return true;
}

// The bound above of each total, into high; boosted is what boostsReached
// returned. False when a value leaves the range SiteTerm covers.
static bool chainlessBounds(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                            const SiteSet& changed, const SiteSet& newBonus,
                            const SiteSet& boosted, EvalScratch& sc, int64_t high[totalCount]) {
    SiteSet classBit[2];
    SiteSet joined = joinedSites(net, cache, kinds, changed, newBonus, sc, classBit);
    int64_t more[totalCount] = {0, 0, 0};
    // A kept kind without a chain bonus has the kind's bases whatever B(i) is.
    SiteSet bounded = changed | (boosted & cache.chainKindSites);
    for (SiteSet m = without(bounded, sc.duplicators); !isEmpty(m);) {
        int a = takeFirst(m);
        int chainClass = hasSite(joined, a)    ? joinedClass(classBit, a)
                         : hasSite(changed, a) ? 0
                                               : bonusClass(cache.chain[a]);
        if (!boundedSite(net, cache, kinds, a, chainClass, sc, more)) return false;
    }
    for (SiteSet m = boosted & sc.duplicators; !isEmpty(m);)
        if (!boundedDuplicator(net, cache, kinds, takeFirst(m), sc, more)) return false;
    if (!joinedGains(cache, kinds, without(joined, boosted), classBit, more)) return false;
    for (int t = 0; t < totalCount; t++) {
        int64_t mayRound = static_cast<int64_t>(cache.mayRound[t].size());
        high[t] = cache.running[t][0] + cache.wholeBefore[t][net.n] + mayRound + more[t];
        if (high[t] >= totalLimit) return false;
    }
    return true;
}

// Whether the offspring certainly scores at most threshold, judged by the
// bound above. Only for weights that are all finite and not negative,
// under which the score cannot fall as a total rises: the bound is no use
// for the other case, left to certainlyAtMost.
static bool chainlessAtMost(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                            const SiteSet& changed, const SiteSet& newBonus,
                            const SiteSet& boosted, EvalScratch& sc, double threshold) {
    for (float w : net.weightOf)
        if (!(w >= 0) || !std::isfinite(w)) return false;
    int64_t high[totalCount];
    if (!chainlessBounds(net, cache, kinds, changed, newBonus, boosted, sc, high)) return false;
    if (!estimatedAtMost(net, high, threshold)) return false;
    sc.pruned++;
    return true;
}

// [SECTION] After the bound: terms and totals

// The rest of scoreOffspring's fast path, after boostsReached (boosted,
// newBonus) and the bound before the chains: the offspring's terms and
// totals from the parent's. False when a value leaves the range SiteTerm
// covers, for the plain evaluation.
static bool termsResult(const EvalNetwork& net, const EvalCache& cache, const ProbeKind* kinds,
                        const SiteSet& changed, const SiteSet& newBonus, const SiteSet& boosted,
                        EvalScratch& sc, const double* threshold, ChildResult& result,
                        double& score) {
    SiteSet reached = findReached(net, cache, kinds, changed, newBonus, boosted, sc);
    if (!findChanges(net, cache, kinds, changed, reached, sc)) return false;
    // Of the offspring the bound before the chains leaves, most still score
    // far enough below the best so far that the bounds from the changed
    // terms alone show it, before any shift.
    result = childAtMost;
    ShiftedTotal part[totalCount];
    for (int t = 0; t < totalCount; t++) part[t] = ShiftedTotal{cache.running[t][0], 0};
    if (threshold && certainlyAtMost(net, cache, sc, part, *threshold)) return true;
    bool redo = false;
    shiftTotals(net, cache, sc, part);
    for (int t = 0; t < totalCount; t++) redo = redo || part[t].from >= 0;
    // Only a redo costs enough to be worth a bound first.
    if (redo && threshold && certainlyAtMost(net, cache, sc, part, *threshold)) return true;
    int64_t totals[totalCount];
    bool inRange = true;
    for (int t = 0; t < totalCount; t++) {
        totals[t] = finishTotal(net, cache, sc, t, part[t]);
        inRange = inRange && totals[t] >= 0;
    }
    if (!inRange) return false;
    if (threshold && estimatedAtMost(net, totals, *threshold)) {
        sc.pruned++;
        return true;
    }
    OutputTotals out;
    out.miranium = static_cast<int32_t>(totals[0]);
    out.revenue = static_cast<int32_t>(totals[1]);
    out.storage = static_cast<int32_t>(totals[2]);
    score = weightedScore(out, net.weights);
    result = childScored;
    return true;
}

// The cached and incremental evaluation against the plain scoreSetup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "evaluate.h"
#include "optimize/fast/evalcache.h"
#include "optimize/fast/evaloffspring.h"
#include "optimize/fast/evalsite.h"
#include "test_support.h"

namespace {

// int(m + p) as the plain evaluation computes it, in long double.
int32_t plainAdd(int32_t m, long double p) { return static_cast<int32_t>(m + p); }

std::vector<int32_t> runningTotals() {
    std::vector<int32_t> ms = {0, 1, 2, 3, 6000, 1 << 29};
    for (int k = 1; k < 30; k++)
        for (int d : {-2, -1, 0, 1}) ms.push_back((1 << k) + d);
    std::mt19937 gen(5);
    for (int k = 0; k < 40; k++) ms.push_back(int32_t(gen() % (1u << 29)));
    return ms;
}

// A setup improved by a short greedy climb, so that it has the chains and
// clusters the search produces, not only those of a random shuffle.
::Setup climbedSetup(std::mt19937& gen, int steps) {
    ::Setup setup = inventory;
    std::shuffle(setup.begin(), setup.end(), gen);
    double score = scoreSetup(setup);
    for (int s = 0; s < steps; s++) {
        ::Setup trial = setup;
        std::swap(trial[gen() % sites.size()], trial[gen() % trial.size()]);
        double t = scoreSetup(trial);
        if (t > score) setup = trial, score = t;
    }
    return setup;
}

struct EvalCase {
    const char* name;
    std::vector<std::pair<ProbeKind, int>> probes;
    std::vector<int> removed;
    std::vector<std::pair<int, int>> sightseeing;
    int mustRedo = -1;        // a total whose running sum must get redone
    bool mustGoPlain = false; // values outside the terms' range
    // Links added to the built-in ones, which form a tree: chains then
    // hold loops, and a site leaving one may leave it in one piece.
    std::vector<std::pair<int, int>> links = {};
};

const EvalCase evalCases[] = {
    {"late game", {{MiningG8, 10}, {MiningG9, 10}, {MiningG10, 12}, {ResearchG5, 8},
                   {ResearchG6, 10}, {BoosterG1, 4}, {BoosterG2, 4}, {Storage, 8},
                   {Duplicator, 4}}, {512}, {{313, 1}}, 1},
    {"long chains and reserve probes", {{MiningG10, 80}, {MiningG9, 30}, {Storage, 20},
                                        {BoosterG2, 6}}, {}, {}},
    {"research around the production thresholds", {{ResearchG6, 60}, {MiningG10, 40},
                                                   {BoosterG2, 4}}, {}, {{214, 7}}},
    {"miranium past 2^16 before research sites", {{MiningG10, 70}, {ResearchG1, 30},
                                                  {BoosterG2, 4}}, {}, {}, 0},
    {"duplicators next to boosters", {{Duplicator, 35}, {BoosterG1, 20}, {BoosterG2, 20},
                                      {Storage, 15}, {ResearchG4, 14}}, {105, 313}, {}},
    {"revenue wrapped by a huge sightseeing count", {{ResearchG6, 30}, {MiningG5, 30}},
     {}, {{313, 3000000}, {101, 2147483}}, -1, true},
    {"two sites", {{MiningG3, 2}, {Storage, 1}}, {}, {}},
    {"chains around loops", {{MiningG10, 45}, {Storage, 30}, {ResearchG6, 25}, {BoosterG2, 4}},
     {}, {}, -1, false,
     {{101, 103}, {107, 111}, {112, 116}, {118, 120}, {203, 205}, {209, 211}, {215, 223},
      {219, 221}, {306, 308}, {313, 315}, {320, 322}, {404, 408}, {412, 501}, {416, 420},
      {505, 507}, {510, 513}}},
    // Links given twice, no site past degree 5: B(i) takes a neighbour
    // listed twice twice, so the offspring's B(i) is then the full
    // product, not a quotient of the parent's.
    {"links given twice", {{BoosterG1, 16}, {BoosterG2, 16}, {Duplicator, 16},
                           {MiningG10, 30}, {Storage, 12}, {ResearchG6, 10}},
     {}, {}, -1, false,
     {{101, 105}, {102, 104}, {103, 106}, {103, 105}, {104, 106}, {107, 110}, {108, 109},
      {110, 111}, {111, 113}, {112, 114}, {112, 115}, {114, 116}, {116, 117}, {117, 118},
      {118, 121}, {119, 120}, {201, 206}, {202, 207}, {202, 203}, {203, 204}, {205, 209},
      {206, 207}, {210, 211}, {212, 216}}},
};

// The sites and links of case c, the inventory not yet set.
void useCaseSites(const EvalCase& c) {
    if (std::string(c.name) == "two sites") {
        SiteTable all = builtinSites();
        std::vector<int> ids;
        for (size_t i = 2; i < all.size(); i++) ids.push_back(all[i].id);
        useSites(ids);
    } else {
        useSites(c.removed, c.sightseeing);
    }
    for (const auto& link : c.links) addLink(link.first, link.second);
}

// Fresh globals with case c's sites, links and inventory.
void useCase(const EvalCase& c) {
    resetGlobals();
    useCaseSites(c);
    useInventory(c.probes);
}

}  // namespace

// An offspring of setup made by 1 to 3 random exchanges (1 to 12 for every
// third one), each from a placed site; touched gets both positions of each.
static ::Setup randomOffspring(std::mt19937& gen, const ::Setup& setup, int o,
                               std::vector<uint32_t>& touched) {
    ::Setup child = setup;
    int exchanges = 1 + int(gen() % (o % 3 == 0 ? 12 : 3));
    for (int e = 0; e < exchanges; e++) {
        uint32_t a = gen() % sites.size(), b = gen() % child.size();
        std::swap(child[a], child[b]);
        touched.push_back(a);
        touched.push_back(b);
    }
    return child;
}

TEST(FastEval, SiteTermEqualsTheLongDoubleAddition) {
    std::vector<long double> values = {0.0L, 0.25L, 0.5L, 1.0L, 74.0L, 0x1p30L - 1};
    // Every value the built-in factors give on the full table, in random
    // and climbed setups: these are the values the search adds.
    resetGlobals();
    useSites();
    for (int kind = 0; kind < probeKindCount; kind++)
        for (int rate : {250, 350, 500, 200, 850, 2850, 10650})
            for (double bonus : {1.0, 1.3, 1.5, 1.8})
                for (double boost : {1.0, 1.5, 2.0, 2.25, 3.0, 4.0, 6.0, 9.0}) {
                    double f = probeFactors[kind].production * bonus * boost;
                    values.push_back(static_cast<long double>(f) * rate);
                    f = probeFactors[kind].revenue * bonus * boost;
                    values.push_back(static_cast<long double>(f) * rate);
                    values.push_back(static_cast<long double>(3000 * bonus * boost));
                }
    // Just below and at integers, where rounding up happens.
    for (long double k : {1.0L, 75.0L, 150.0L, 1200.0L, 65536.0L, 99999.0L}) {
        long double below = k;
        for (int step = 0; step < 12; step++) {
            below = std::nextafter(below, 0.0L);
            values.push_back(below);
        }
    }
    std::vector<int32_t> ms = runningTotals();
    for (long double p : values) {
        SiteTerm term;
        ASSERT_TRUE(siteTerm(p, term)) << double(p);
        for (int32_t m : ms) {
            if (m + p >= 0x1p31L) continue;
            ASSERT_EQ(addTerm(m, term), plainAdd(m, p)) << "p " << double(p) << " m " << m;
        }
    }
    // Outside the range the terms cover, the plain evaluation takes over.
    SiteTerm term;
    EXPECT_FALSE(siteTerm(-0.5L, term));
    EXPECT_FALSE(siteTerm(0x1p30L, term));
    resetGlobals();
}

// Every product of a factors 1.5 and b factors 2.0, multiplied in mixed
// orders as B(i) and a Duplicator's boostFactor form it, names its slot
// when a and b fit the tables, and the slot's boost is that double; all
// else is refused, doubles whose top fraction bits are those of 1.5^a
// but that are no such product included.
TEST(FastEval, BoostSlotsNameExactlyTheBoostsOfTheTables) {
    std::mt19937 gen(11);
    for (int a = 0; a <= 13; a++)
        for (int b = 0; b <= 8; b++) {
            std::vector<double> factors(a, 1.5);
            factors.insert(factors.end(), b, 2.0);
            std::shuffle(factors.begin(), factors.end(), gen);
            // Grouped in pairs first, as neighbours that are Duplicators.
            double boost = 1.0;
            for (size_t f = 0; f < factors.size(); f += 2)
                boost *= f + 1 < factors.size() ? factors[f] * factors[f + 1] : factors[f];
            int expected = a < boostAs && b < boostBs ? boostBs * a + b : -1;
            ASSERT_EQ(boostSlot(boost), expected) << "a " << a << " b " << b;
            if (expected >= 0) {
                ASSERT_EQ(boostOfSlot(expected), boost);
            }
        }
    for (double other : {0.0, -1.0, -1.5, 0.75, 1.3, 1.8, 2.7, 1.5 * 1.3, 1.53, 1.0 + 1e-16 * 3,
                         std::nextafter(2.25, 3.0), 5e-324, HUGE_VAL, std::nan("")})
        EXPECT_EQ(boostSlot(other), -1) << other;
}

// An offspring's B(i) comes from the parent's by quotients only where they
// are exact and every neighbour is listed once.
TEST(FastEval, BoostQuotientsOnlyWhereExact) {
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> links;
        bool quotients;
    } cases[] = {
        {"built-in links", {}, true},
        {"a link given twice", {{105, 109}}, false},
        {"a site linked to itself", {{313, 313}}, false},
        // Degree 6: a B(i) could hold 1.5^36, whose 3^36 passes 53 bits.
        {"a site of degree 6", {{204, 201}, {204, 210}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetGlobals();
        useSites({}, {});
        for (const auto& link : c.links) addLink(link.first, link.second);
        EXPECT_EQ(evalNetwork(settingsWeights()).boostQuotients, c.quotients);
    }
}

// Also the bound before the chains, total by total: it bounds every total
// of every offspring, and meets some of them exactly (bounds taken from the
// terms of the sites the changes reach, with a round-up counted only where
// a term may round up, leave no slack where nothing else changed; one
// round-up missed would put a bound one below its total).
TEST(FastEval, CachedAndOffspringScoresEqualScoreSetup) {
    std::mt19937 gen(2024);
    for (const EvalCase& c : evalCases) {
        SCOPED_TRACE(c.name);
        useCase(c);
        EvalNetwork net = evalNetwork(settingsWeights());
        EvalScratch scratch;
        EvalCache cache;
        int evaluated = 0, bounded = 0, met = 0;
        for (int parent = 0; parent < 12; parent++) {
            ::Setup setup = climbedSetup(gen, parent * 60);
            buildEvalCache(net, setup, cache);
            ASSERT_EQ(cache.score, scoreSetup(setup));
            for (int o = 0; o < 60; o++) {
                std::vector<uint32_t> touched;
                ::Setup child = randomOffspring(gen, setup, o, touched);
                double score = 0;
                bool scored = scoreChild(net, cache, child, touched, scratch, score);
                bool samePlacement = std::equal(child.begin(), child.begin() + sites.size(),
                                                setup.begin());
                ASSERT_EQ(scored, !samePlacement);
                if (scored) {
                    ASSERT_EQ(score, scoreSetup(child)) << "parent " << parent << " offspring " << o;
                    evaluated++;
                }
                int64_t high[totalCount];
                if (!chainlessTotalsBound(net, cache, child, touched, scratch, high)) continue;
                OutputTotals totals = outputTotals(child);
                const int64_t exactTotal[totalCount] = {totals.miranium, totals.revenue,
                                                        totals.storage};
                for (int t = 0; t < totalCount; t++) {
                    ASSERT_GE(high[t], exactTotal[t]) << "offspring " << o << ", total " << t;
                    met += high[t] == exactTotal[t];
                }
                bounded++;
            }
        }
        EXPECT_GT(evaluated, 100);
        if (!c.mustGoPlain) {
            EXPECT_GT(bounded, 0);
            EXPECT_GT(met, 0);
        }
        // The fixture reaches the paths it is there for.
        if (c.mustRedo >= 0) {
            EXPECT_GT(scratch.redone[c.mustRedo], 0u);
        }
        EXPECT_EQ(scratch.plainScored > 0, c.mustGoPlain);
    }
    resetGlobals();
}

// The positions of the chain through site in setup, walked over the site
// table.
static std::vector<int> chainMembers(const ::Setup& setup, int site) {
    std::vector<int> members = {site};
    std::vector<char> seen(sites.size(), 0);
    seen[site] = 1;
    for (size_t q = 0; q < members.size(); q++)
        for (uint16_t y : sites[members[q]].neighbors)
            if (!seen[y] && setup[y] == setup[site]) {
                seen[y] = 1;
                members.push_back(y);
            }
    return members;
}

// 0 to 3 for the chain bonuses 1.0, 1.3, 1.5 and 1.8.
static int plainBonusClass(int site, const ::Setup& setup) {
    double bonus = chainBonus(site, setup);
    return (bonus > 1.0) + (bonus > 1.3) + (bonus > 1.5);
}

// What the cache keeps of each site of a kind with a chain bonus leaving
// its chain, against the plain chain bonuses of the setup with the site
// given a kind no site holds: the rest of the chain, the sites around it,
// and the sites of the rest whose bonus class changes, by their new class.
TEST(FastEval, ChainLeaveIsWhatASiteLeavesBehind) {
    std::mt19937 gen(31);
    for (const EvalCase& c : evalCases) {
        // Chains of two sites at most change no class; the plain evaluation keeps no cache.
        if (std::string(c.name) == "two sites" || c.mustGoPlain) continue;
        SCOPED_TRACE(c.name);
        useCase(c);
        EvalNetwork net = evalNetwork(settingsWeights());
        EvalCache cache;
        int loops = 0, moves = 0;
        for (int parent = 0; parent < 6; parent++) {
            ::Setup setup = climbedSetup(gen, parent * 80);
            buildEvalCache(net, setup, cache);
            ProbeKind absent = 0;
            while (std::count(setup.begin(), setup.end(), absent) > 0) absent++;
            for (int i = 0; i < net.n; i++) {
                ProbeKind k = setup[i];
                if (!isMining(k) && !isResearch(k) && k != Storage) continue;
                std::vector<int> members = chainMembers(setup, i);
                ::Setup child = setup;
                child[i] = absent;
                SiteSet rest, around, moved, classBit[2];
                int linkEnds = 0;
                for (int j : members) {
                    for (uint16_t y : sites[j].neighbors) {
                        if (setup[y] == k) linkEnds++;
                        else setSite(around, y);
                    }
                    if (j == i) continue;
                    setSite(rest, j);
                    int now = plainBonusClass(j, child);
                    if (now == plainBonusClass(j, setup)) continue;
                    setSite(moved, j);
                    for (int b = 0; b < 2; b++)
                        if ((now >> b) & 1) setSite(classBit[b], j);
                }
                loops += linkEnds / 2 >= static_cast<int>(members.size());
                moves += !isEmpty(moved);
                ASSERT_EQ(hasSite(cache.linkedSites, i), members.size() > 1) << "site " << i;
                const ChainLeave& cl = cache.leave[i];
                EXPECT_TRUE(cl.rest == rest) << "site " << i;
                EXPECT_TRUE(cl.around == around) << "site " << i;
                EXPECT_TRUE(cl.moved == moved) << "site " << i;
                EXPECT_TRUE(cl.classBit[0] == classBit[0] && cl.classBit[1] == classBit[1])
                    << "site " << i;
            }
        }
        EXPECT_GT(moves, 0);
        // The fixture with added links has chains that hold loops.
        EXPECT_EQ(loops > 0, !c.links.empty());
    }
    resetGlobals();
}

// The round-up counted for a bound that may round up, where nothing else
// leaves slack: every site holds a MiningG10 (one chain, whose terms never
// round up) and a reserve Research probe (production 0.3 times the rate,
// just below a whole number) replaces the probe of a site at the end of
// the chain, where the production total is past the point from which that
// term rounds up. The bound of the production total must then be the
// total exactly, round-up included.
TEST(FastEval, BoundBeforeTheChainsCountsTheRoundUpOfANewTerm) {
    resetGlobals();
    useSites();
    useInventory({{MiningG10, static_cast<int>(sites.size())}, {ResearchG1, 1}});
    EvalNetwork net = evalNetwork(settingsWeights());
    EvalScratch scratch;
    EvalCache cache, childCache;
    const ::Setup parent = inventory;  // the Research probe in reserve
    buildEvalCache(net, parent, cache);
    int roundedUp = 0;
    for (int s = 0; s < net.n; s++) {
        if (sites[s].neighbors.size() != 1) continue;  // the chain stays whole
        ::Setup child = parent;
        std::swap(child[s], child[net.n]);
        std::vector<uint32_t> touched = {static_cast<uint32_t>(s), static_cast<uint32_t>(net.n)};
        int64_t high[totalCount];
        ASSERT_TRUE(chainlessTotalsBound(net, cache, child, touched, scratch, high));
        OutputTotals exact = outputTotals(child);
        ASSERT_GE(high[0], exact.miranium) << "site " << s;
        buildEvalCache(net, child, childCache);
        const SiteTerm& term = childCache.term[0][s];
        bool roundsUp = term.roundUpFrom != neverRoundsUp &&
                        uint32_t(childCache.running[0][s] + term.whole) >= term.roundUpFrom;
        if (roundsUp && cache.mayRound[0].empty()) {
            EXPECT_EQ(high[0], exact.miranium) << "site " << s;
            roundedUp++;
        }
    }
    EXPECT_GT(roundedUp, 0);
    resetGlobals();
}

// An offspring left unscored must score at most the threshold: thresholds
// at and just around each exact score (near-ties), and the parent's, under
// weights of either sign, zero and infinite. A bound that missed one
// round-up would prune an offspring at the threshold just below its score.
TEST(FastEval, OffspringLeftUnscoredNeverBeatTheThreshold) {
    struct Weights {
        const char* name;
        float storage, revenue, production;
        bool mayPrune;
    };
    const Weights weightSets[] = {
        {"default", 1000, 10, 1, true},
        {"revenue only", 0, 1, 0, true},
        {"production only", 0, 0, 1, true},
        {"negative revenue", 1000, -10, 1, true},
        {"infinite storage", INFINITY, 10, 1, false},
    };
    std::mt19937 gen(77);
    for (const EvalCase& c : evalCases) {
        if (std::string(c.name) == "two sites") continue;
        for (const Weights& w : weightSets) {
            SCOPED_TRACE(std::string(c.name) + ", " + w.name);
            resetGlobals();
            settings.storageWeight = w.storage;
            settings.revenueWeight = w.revenue;
            settings.productionWeight = w.production;
            useCaseSites(c);
            useInventory(c.probes);
            EvalNetwork net = evalNetwork(settingsWeights());
            EvalScratch scratch;
            EvalCache cache;
            for (int parent = 0; parent < 8; parent++) {
                ::Setup setup = climbedSetup(gen, 150 + parent * 60);
                buildEvalCache(net, setup, cache);
                for (int o = 0; o < 80; o++) {
                    std::vector<uint32_t> touched;
                    ::Setup child = randomOffspring(gen, setup, o, touched);
                    if (std::equal(child.begin(), child.begin() + sites.size(), setup.begin()))
                        continue;
                    double exact = scoreSetup(child);
                    const double thresholds[] = {cache.score, exact,
                                                 std::nextafter(exact, -INFINITY), exact - 1,
                                                 exact + 1};
                    for (double threshold : thresholds) {
                        double score = 0;
                        ChildResult r = scoreChildAbove(net, cache, child, touched, scratch,
                                                        threshold, score);
                        if (r == childAtMost) {
                            ASSERT_LE(exact, threshold) << "offspring " << o;
                        } else {
                            ASSERT_EQ(r, childScored);
                            ASSERT_EQ(score, exact);
                        }
                    }
                }
            }
            // The fixtures whose revenue gets redone reach the bound.
            if (c.mustRedo >= 0 && w.mayPrune) {
                EXPECT_GT(scratch.pruned, 0u);
            }
            if (!w.mayPrune) {
                EXPECT_EQ(scratch.pruned, 0u);
            }
        }
    }
    resetGlobals();
}

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameTerms(const std::vector<SiteTerm>& a, const std::vector<SiteTerm>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const SiteTerm& x, const SiteTerm& y) {
               return x.whole == y.whole && x.roundUpFrom == y.roundUpFrom;
           });
}

bool sameDoubles(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameBits);
}

bool sameShifts(const std::vector<ShiftSite>& a, const std::vector<ShiftSite>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const ShiftSite& x, const ShiftSite& y) {
               return x.before == y.before && x.after == y.after &&
                      x.fallBelow == y.fallBelow && x.range == y.range;
           });
}

bool sameLeave(const ChainLeave& a, const ChainLeave& b) {
    return a.rest == b.rest && a.around == b.around && a.moved == b.moved &&
           a.classBit[0] == b.classBit[0] && a.classBit[1] == b.classBit[1];
}

// The first site of a kind that takes a chain bonus whose leave differs,
// or -1: the other sites' leave is never read, and stale.
int firstOtherLeave(const EvalCache& updated, const EvalCache& built) {
    if (updated.leave.size() != built.leave.size()) return -2;
    for (SiteSet s = built.chainKindSites; !isEmpty(s);) {
        int i = takeFirst(s);
        if (!sameLeave(updated.leave[i], built.leave[i])) return i;
    }
    return -1;
}

// The site sets by kind, bonus class and chain of the two caches alike.
::testing::AssertionResult sameSets(const EvalCache& updated, const EvalCache& built) {
    for (int k = 0; k < probeKindCount; k++)
        if (!(updated.kindSites[k] == built.kindSites[k]))
            return ::testing::AssertionFailure() << "kindSites " << k;
    for (int c = 0; c < 4; c++)
        if (!(updated.bonusSites[c] == built.bonusSites[c]))
            return ::testing::AssertionFailure() << "bonusSites " << c;
    if (!(updated.chainKindSites == built.chainKindSites))
        return ::testing::AssertionFailure() << "chainKindSites";
    if (!(updated.linkedSites == built.linkedSites))
        return ::testing::AssertionFailure() << "linkedSites";
    int leave = firstOtherLeave(updated, built);
    if (leave != -1) return ::testing::AssertionFailure() << "leave of site " << leave;
    return ::testing::AssertionSuccess();
}

// The per-total fields of the two caches alike.
::testing::AssertionResult sameTotals(const EvalCache& updated, const EvalCache& built) {
    for (int t = 0; t < totalCount; t++) {
        ::testing::AssertionResult fail = ::testing::AssertionFailure() << "total " << t << ": ";
        if (!sameTerms(updated.term[t], built.term[t])) return fail << "term";
        if (updated.running[t] != built.running[t]) return fail << "running";
        if (updated.wholeBefore[t] != built.wholeBefore[t]) return fail << "wholeBefore";
        if (updated.mayRound[t] != built.mayRound[t]) return fail << "mayRound";
        if (updated.nextMayRound[t] != built.nextMayRound[t]) return fail << "nextMayRound";
        if (!sameShifts(updated.shiftAt[t], built.shiftAt[t])) return fail << "shiftAt";
    }
    return ::testing::AssertionSuccess();
}

// Whether an updated cache holds what a build of the same setup holds:
// every field the offspring are scored from, bit for bit.
::testing::AssertionResult sameCache(const EvalCache& updated, const EvalCache& built) {
    if (updated.setup != built.setup) return ::testing::AssertionFailure() << "setup";
    if (updated.termsHold != built.termsHold) return ::testing::AssertionFailure() << "termsHold";
    if (!sameBits(updated.score, built.score)) return ::testing::AssertionFailure() << "score";
    if (!built.termsHold) return ::testing::AssertionSuccess();
    if (updated.chain != built.chain) return ::testing::AssertionFailure() << "chain";
    ::testing::AssertionResult sets = sameSets(updated, built);
    if (!sets) return sets;
    if (!sameDoubles(updated.boost, built.boost)) return ::testing::AssertionFailure() << "boost";
    if (!sameDoubles(updated.boostIn, built.boostIn))
        return ::testing::AssertionFailure() << "boostIn";
    if (updated.boostInSlot != built.boostInSlot)
        return ::testing::AssertionFailure() << "boostInSlot";
    if (!sameTerms(updated.byBonus, built.byBonus))
        return ::testing::AssertionFailure() << "byBonus";
    return sameTotals(updated, built);
}

}  // namespace

// A cache updated from an earlier setup's equals one built anew, as the
// search uses it: one cache carried along a line of improvements (each
// setup an offspring of the one before, 1 to 3 exchanges and up to 12
// for every third), with now and then a setup of no relation (too many
// sites changed for an update) and offspring that change only reserve
// probes. Fixtures with values outside the terms' range check the switch
// to and from the plain evaluation. The built cache is a fresh one each step,
// so nothing left over from its own last build hides a difference.
TEST(FastEval, UpdatedCacheEqualsABuiltOne) {
    std::mt19937 gen(31);
    for (const EvalCase& c : evalCases) {
        SCOPED_TRACE(c.name);
        useCase(c);
        EvalNetwork net = evalNetwork(settingsWeights());
        EvalScratch scratch;
        EvalCache carried;
        ::Setup setup = climbedSetup(gen, 200);
        updateEvalCache(net, setup, carried, scratch);  // from an empty cache
        for (int step = 0; step < 300; step++) {
            std::vector<uint32_t> touched;
            if (step % 50 == 49) {
                std::shuffle(setup.begin(), setup.end(), gen);
            } else if (step % 25 == 7 && setup.size() > sites.size()) {
                std::swap(setup[sites.size()], setup[setup.size() - 1]);
            } else {
                setup = randomOffspring(gen, setup, step, touched);
            }
            updateEvalCache(net, setup, carried, scratch);
            EvalCache built;
            buildEvalCache(net, setup, built, scratch);
            ASSERT_TRUE(sameCache(carried, built)) << "step " << step;
            ASSERT_EQ(carried.score, scoreSetup(setup)) << "step " << step;
        }
        // Most steps take the update, not the build it falls back to.
        EXPECT_GT(scratch.updated, 100u);
    }
    resetGlobals();
}

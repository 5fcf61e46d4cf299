// The fast search against the plain one: whole seeded runs must write the
// same bytes on every stream, leave the engine in the same state, and not
// depend on the number of worker threads.
#include <gtest/gtest.h>

#include <limits>

#include "optimize/hillclimb.h"
#include "optimize/fast/parallel.h"
#include "test_support.h"

namespace {

struct SearchCase {
    const char* name;
    std::vector<std::pair<ProbeKind, int>> probes;
    std::vector<int> removed;
    std::vector<std::pair<int, int>> sightseeing;
    std::function<void(Settings&)> adjust;
    // A site table of its own instead of the built-in one with updates.
    std::function<void()> table = nullptr;
};

const std::vector<std::pair<ProbeKind, int>> lateGame = {
    {MiningG8, 10}, {MiningG9, 10}, {MiningG10, 12}, {ResearchG5, 8}, {ResearchG6, 10},
    {BoosterG1, 4}, {BoosterG2, 4},  {Storage, 8},    {Duplicator, 4}};

const std::vector<std::pair<ProbeKind, int>> earlyGame = {
    {MiningG1, 3}, {MiningG2, 4}, {MiningG3, 6}, {MiningG5, 2}, {ResearchG1, 2},
    {ResearchG2, 3}, {BoosterG1, 1}, {Storage, 2}, {Duplicator, 1}};

void smallRun(Settings& s) {
    s.iterations = 25;
    s.population = 12;
    s.offsprings = 15;
    s.age = 4;
}

// Unlinked sites of these production rates (revenue rate 0).
void flatSites(const std::vector<int32_t>& rates) {
    sites.clear();
    for (size_t k = 0; k < rates.size(); k++)
        sites.push_back(makeSite(101 + static_cast<int>(k), rates[k], 0));
}

const float infinity = std::numeric_limits<float>::infinity();

const SearchCase cases[] = {
    {"late game, ages and replacements", lateGame, {512}, {{313, 1}}, smallRun},
    {"early game with site updates", earlyGame, {105}, {{214, 1}},
     [](Settings& s) { smallRun(s); s.iterations = 40; }},
    {"mutation 0: nothing is scored, all age", lateGame, {}, {},
     [](Settings& s) { smallRun(s); s.mutation = 0; s.age = 2; }},
    {"mutation 1: every site exchanges", lateGame, {}, {},
     [](Settings& s) { smallRun(s); s.mutation = 1; s.iterations = 8; }},
    {"more probes than sites", {{MiningG10, 60}, {ResearchG6, 40}, {Storage, 30}, {Duplicator, 12},
                                {BoosterG2, 10}}, {101, 102, 501}, {},
     [](Settings& s) { smallRun(s); s.mutation = 0.1f; }},
    {"long chains of one kind", {{MiningG10, 90}, {Storage, 10}}, {}, {}, smallRun},
    {"duplicators and boosters", {{Duplicator, 30}, {BoosterG1, 20}, {BoosterG2, 20},
                                  {Storage, 20}, {ResearchG6, 14}}, {}, {}, smallRun},
    {"sightseeing so large the revenue wraps", lateGame, {}, {{313, 3000000}, {214, 9}},
     smallRun},
    {"age 0 and negative age never replace", lateGame, {}, {},
     [](Settings& s) { smallRun(s); s.age = 0; }},
    {"negative age", earlyGame, {}, {}, [](Settings& s) { smallRun(s); s.age = -3; }},
    {"no offspring: every member replaced in turn", lateGame, {}, {},
     [](Settings& s) { smallRun(s); s.offsprings = 0; s.age = 1; }},
    {"weights zero and negative", lateGame, {}, {},
     [](Settings& s) { smallRun(s); s.storageWeight = 0; s.revenueWeight = -2.5f; }},
    {"one iteration", lateGame, {}, {}, [](Settings& s) { smallRun(s); s.iterations = 1; }},
    {"no iterations", lateGame, {}, {}, [](Settings& s) { smallRun(s); s.iterations = 0; }},
    {"two sites left", {{MiningG3, 2}, {Storage, 1}}, {}, {},
     [](Settings& s) { smallRun(s); s.mutation = 0.5f; }},
    {"offspring of one parent split over several jobs", lateGame, {}, {},
     [](Settings& s) { smallRun(s); s.offsprings = 300; s.population = 5; s.age = 2; }},
    {"members past those with caches of their own", lateGame, {}, {},
     [](Settings& s) { smallRun(s); s.population = 300; s.offsprings = 6; s.iterations = 4;
                       s.age = 1; }},
    {"more jobs in a generation than slots for them", lateGame, {}, {},
     [](Settings& s) { smallRun(s); s.population = 1100; s.offsprings = 2; s.iterations = 3;
                       s.age = 1; }},
    // Scores that are NaN equal nothing: no offspring beats a NaN parent,
    // and such a parent never ages.
    {"every score NaN: infinite weights of opposite signs", lateGame, {}, {},
     [](Settings& s) { smallRun(s); s.storageWeight = infinity; s.revenueWeight = -infinity; }},
    // One site in six produces, and only the Basic probe among unlinked
    // Duplicators mines: a member with it elsewhere scores 0 times
    // infinity, NaN; the others infinity, which ages.
    {"NaN where nothing is mined, infinite elsewhere", {{Duplicator, 5}, {Basic, 1}}, {}, {},
     [](Settings& s) { smallRun(s); s.age = 2; s.mutation = 0.2f; s.storageWeight = 0;
                       s.productionWeight = infinity; },
     [] { flatSites({0, 0, 0, 500, 0, 0}); }},
    {"a NaN weight", earlyGame, {}, {},
     [](Settings& s) { smallRun(s); s.revenueWeight = std::numeric_limits<float>::quiet_NaN(); }},
    {"default settings, few generations", lateGame, {}, {},
     [](Settings& s) { s.iterations = 3; }},
    // About 30 million words: the draws cross several chunks that producer
    // threads scanned, around replacements and guesses put right.
    {"a run across several chunks of the stream", lateGame, {}, {},
     [](Settings& s) { s.iterations = 120; s.population = 30; s.offsprings = 40; s.age = 3; }},
};

// Removes every site but the first keep ones (the two-sites case).
std::vector<int> allSitesBut(size_t keep) {
    std::vector<int> ids;
    SiteTable all = builtinSites();
    for (size_t i = keep; i < all.size(); i++) ids.push_back(all[i].id);
    return ids;
}

// Runs the search, through wrap if given (to change the streams it sees).
RunOutput runSearch(const SearchCase& c, uint32_t seed, bool plain, uint32_t threads,
                    const std::function<void(const std::function<void()>&)>& wrap = nullptr) {
    resetGlobals();
    if (c.table) c.table();
    else useSites(std::string(c.name) == "two sites left" ? allSitesBut(2) : c.removed, c.sightseeing);
    useInventory(c.probes);
    c.adjust(settings);
    settings.threads = threads;
    randomEngine.seed(seed);
    std::function<void()> search = [&] { plain ? hillClimbPlain() : hillClimb(); };
    RunOutput run = captureRun([&] { wrap ? wrap(search) : search(); });
    resetGlobals();
    return run;
}

void expectSameRun(const RunOutput& fast, const RunOutput& plain) {
    EXPECT_EQ(fast.out, plain.out);
    EXPECT_EQ(fast.log, plain.log);
    EXPECT_EQ(fast.err, plain.err);
    EXPECT_TRUE(fast.engineAfter == plain.engineAfter) << "the engine is not where the plain run left it";
}

}  // namespace

TEST(FastSearch, MatchesPlainSearchOnEveryThreadCount) {
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunOutput plain = runSearch(c, 7, true, 1);
        ASSERT_NE(plain.out.find("# Best score: "), std::string::npos);
        // The NaN cases reach NaN scores.
        if (std::string(c.name).find("NaN") != std::string::npos) {
            EXPECT_NE(plain.log.find("nan"), std::string::npos);
        }
        for (uint32_t threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            expectSameRun(runSearch(c, 7, false, threads), plain);
        }
    }
}

TEST(FastSearch, MatchesPlainSearchOverSeeds) {
    const SearchCase& c = cases[0];
    for (uint32_t seed : {1u, 2u, 3u, 4294967295u}) {
        SCOPED_TRACE(seed);
        expectSameRun(runSearch(c, seed, false, 4), runSearch(c, seed, true, 1));
    }
}

// With 300 offspring a parent's are scored in three jobs, on several
// workers in any order, and each job offers its best. Three sites of one
// rate and a Mining probe among unplaced Basic ones: a member whose probe
// is unplaced (most seeds) has offspring that place it on the first or
// the second site, equally good, in every job; the first drawn must win
// whichever job offers it first. One member, one generation: the report
// shows the winner's placement.
TEST(FastSearch, FirstOfEqualBestOffspringWinsAcrossJobs) {
    SearchCase c{"equal best offspring in several jobs of one parent",
                 {{MiningG10, 1}, {Basic, 9}}, {}, {},
                 [](Settings& s) { s.iterations = 1; s.offsprings = 300; s.population = 1;
                                   s.mutation = 0.6f; },
                 [] { flatSites({500, 500, 500}); }};
    for (uint32_t seed = 1; seed <= 8; seed++) {
        SCOPED_TRACE(seed);
        RunOutput plain = runSearch(c, seed, true, 1);
        // Several worker counts, so that jobs finish in several orders.
        for (uint32_t threads : {1u, 2u, 3u, 4u, 8u, 15u}) {
            SCOPED_TRACE(threads);
            expectSameRun(runSearch(c, seed, false, threads), plain);
        }
    }
}

TEST(FastSearch, StopRequestedBeforeTheFirstGeneration) {
    SearchCase c = cases[0];
    auto adjust = c.adjust;
    c.adjust = [adjust](Settings& s) {
        adjust(s);
        stopRequested.store(true);
    };
    RunOutput plain = runSearch(c, 11, true, 1);
    EXPECT_NE(plain.log.find("Optimization stopped before completion."), std::string::npos);
    expectSameRun(runSearch(c, 11, false, 2), plain);
}

namespace {

// A log that asks the search to stop once it has written a given line, as
// an interrupt during that line's generation would.
struct StoppingLog : std::stringbuf {
    std::string trigger;
    int sync() override {
        if (str().find(trigger) != std::string::npos) stopRequested.store(true);
        return 0;
    }
};

RunOutput runStoppedSearch(const SearchCase& c, bool plain, uint32_t threads, const char* trigger) {
    StoppingLog log;
    log.trigger = trigger;
    RunOutput run = runSearch(c, 5, plain, threads, [&](const std::function<void()>& search) {
        std::streambuf* old = std::clog.rdbuf(&log);
        search();
        std::clog.rdbuf(old);
    });
    run.log = log.str();
    return run;
}

}  // namespace

// The fast search draws the next generation's first offspring while the
// last jobs of a generation are scored; a stop in between must still
// leave the engine where the plain search leaves it.
TEST(FastSearch, StopDuringAGenerationMatchesThePlainSearch) {
    for (const char* trigger : {"iteration: 1/", "iteration: 3/", "iteration: 24/"}) {
        SCOPED_TRACE(trigger);
        RunOutput plain = runStoppedSearch(cases[0], true, 1, trigger);
        EXPECT_NE(plain.log.find("Optimization stopped before completion."), std::string::npos);
        for (uint32_t threads : {1u, 4u, 8u}) {  // 8: with producers scanning the stream
            SCOPED_TRACE(threads);
            expectSameRun(runStoppedSearch(cases[0], false, threads, trigger), plain);
        }
    }
}

// Threads the system refuses (at a process limit) are no error: the
// search goes on with those that started, the calling thread at least,
// and says so in one line. On 12 threads it starts 3 producers, then 8
// workers besides itself.
TEST(FastSearch, GoesOnWithTheThreadsThatStart) {
    const SearchCase& c = cases[0];
    RunOutput plain = runSearch(c, 3, true, 1);
    for (unsigned allowed : {0u, 1u, 2u, 3u, 6u, 11u}) {
        SCOPED_TRACE(allowed);
        unsigned starts = 0;
        refuseThreadStart = [&] { return starts++ >= allowed; };
        resetThreadShortfall();
        RunOutput fast = runSearch(c, 3, false, 12);
        refuseThreadStart = nullptr;
        std::string warning;
        if (allowed < 11)
            warning = "could not start " + std::to_string(11 - allowed) +
                      " of 12 threads (Resource temporarily unavailable): the search goes on with the " +
                      std::to_string(1 + allowed) + " that started\n";
        EXPECT_EQ(fast.err, plain.err + warning);
        fast.err = plain.err;
        expectSameRun(fast, plain);
    }
    resetThreadShortfall();
}

namespace {

RunMode parseArgs(std::vector<const char*> args, std::string* help = nullptr) {
    args.insert(args.begin(), "veinplot");
    RunMode mode = Stop;
    RunOutput run = captureRun([&] { mode = parseOptions(static_cast<int>(args.size()), args.data()); });
    if (help) *help = run.err;
    return mode;
}

}  // namespace

TEST(FastSearch, ThreadsOption) {
    resetGlobals();
    EXPECT_EQ(parseArgs({}), Search);
    EXPECT_EQ(settings.threads, 0u);
    EXPECT_EQ(parseArgs({"--threads", "3"}), Search);
    EXPECT_EQ(settings.threads, 3u);
    EXPECT_EQ(parseArgs({"--threads=4294967295"}), Search);
    EXPECT_EQ(settings.threads, 4294967295u);
    EXPECT_ANY_THROW(parseArgs({"--threads", "many"}));
    EXPECT_ANY_THROW(parseArgs({"--threads", "4294967296"}));
    std::string help;
    EXPECT_EQ(parseArgs({"--help"}, &help), Stop);
    size_t seed = help.find("--seed"), threads = help.find("--threads");
    ASSERT_NE(threads, std::string::npos);
    EXPECT_LT(seed, threads);
    // The help text may be wrapped; compare it with the line breaks and
    // indentation taken out.
    std::string text = help.substr(threads);
    std::string joined;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n') {
            while (i + 1 < text.size() && text[i + 1] == ' ') i++;
            if (!joined.empty() && joined.back() != ' ') joined += ' ';
        } else {
            joined += text[i];
        }
    }
    EXPECT_NE(joined.find("Worker threads for evaluating candidates (default: one per hardware "
                          "thread); results do not depend on it."),
              std::string::npos)
        << help;
    resetGlobals();
}

// fastpath.h - the door of the fast path: what in this folder stands for
// which function of the plain program, and how the two are kept equal.
//
// The plain program is the reference: evaluate.h scores a placement,
// optimize/random.h draws from randomEngine, optimize/hillclimb.cpp's
// hillClimbPlain climbs. Everything under src/optimize/fast/ only makes the
// same search faster: with the same seed, inventory and settings it writes the
// same bytes and leaves randomEngine in the same state, on any number of
// threads. Each piece has a test in tests/fast/ that holds it against its
// reference:
//
//   reference                  fast counterpart                 compared by
//   scoreSetup, outputTotals   buildEvalCache, updateEvalCache  FastEval.CachedAndOffspringScoresEqualScoreSetup
//     (evaluate.h)             (evalcache.h), scoreChildAbove   FastEval.UpdatedCacheEqualsABuiltOne
//                              (evaloffspring.h); a term of     FastEval.OffspringLeftUnscoredNeverBeatTheThreshold
//                              the running sums (siteterm.h)    FastEval.SiteTermEqualsTheLongDoubleAddition
//   mutateSetup, randomSetup,  drawsMutation, drawsRandomSetup  FastDraws.MutationAndRandomSetupMatchThePlainDraws
//     uniformReal, uniformInt  (chunkdraws.h) over the stream   FastDraws.PartnerRejectionsAndRedrawsMatchThePlainDraws
//     (optimize/random.h)      of drawstream.h: rateTest,       FastDraws.RateTestAgreesWithUniformRealAtTheBoundaryWords
//                              partnerDraws                     FastDraws.PartnerReciprocalEqualsTheDivision
//                                                               ChunkDraws tests (the producers' scans, in any order)
//   randomEngine (std::mt19937 SIMD blocks (mtblock.h), jumps   FastDraws.StreamYieldsTheEngineWordsAndHandsTheStateBack
//     of randomengine.h)       a chunk ahead (mtjump.h)         FastDraws.EveryMarkingVariantTempersAndFlagsTheCandidateWordsByParity
//                                                               FastDraws.EveryNextBlockVariantGivesTheEngineWordsAndTheirFlags
//                                                               MtJump.JumpsEqualTheTwistsWordForWord
//                                                               MtJump.JumpedEngineGoesOnAsTheDiscardedOne
//   hillClimbPlain's climb     startSearch, runGeneration,      FastSearch.MatchesPlainSearchOnEveryThreadCount
//     (optimize/hillclimb.cpp) endSearch (generation.h) on the  FastSearch.MatchesPlainSearchOverSeeds
//                              worker pool (parallel.h)         FastSearch.FirstOfEqualBestOffspringWinsAcrossJobs
//                                                               FastSearch.StopDuringAGenerationMatchesThePlainSearch
//                                                               HillClimb tests (hillClimb against a walk-through)
//   scoreSetup, in the polish  polishSolution's lane caches     PolishTest.CachedScoresMatchScoreSetupAndKeepTheProbes
//     of PolishPlan::          (polish.h)                       PolishTest.SameOutputOnEveryThreadCount
//     plainScores
//
// Removing the fast path: delete this folder and tests/fast/, and in
// optimize/hillclimb.cpp the include of this header, and in hillClimb the
// call hillClimbFast(), which becomes hillClimbPlain(). CMake builds
// whatever this folder holds, so it needs no change; what is left is a
// working plain program whose searches write the same bytes, and its
// tests pass. The one thing it lacks is the polish after the search
// (--polish, polish.h), an addition that lives here with the caches and
// threads it runs on: the plain program accepts the option and does not
// polish, so the tests that run a polish through the programs
// (EndToEndTest.InterruptDuringThePolishGivesTheReport,
// RealOptimizerTest.RunShowsTheSearchThePolishAndTheReport) fail there.
// The benchmark (bench/) compares the two and needs both.
//
// Threads: the plain program runs on one thread without locks, and the
// plain evaluation's shared walk state (mainChainWork, evaluate.h)
// depends on that. The fast path is the one place that uses threads,
// mutexes and condition variables, a decision taken for speed (a default
// late-game search is many times faster on 15 threads than on one; see
// README.md): worker threads score offspring (parallel.h), producer
// threads scan the MT19937 stream ahead (chunkdraws.h), and they meet in
// mutexes (a member's cache, a parent's best offspring), condition
// variables (the naps of gate.h) and atomics. What keeps the output
// independent of them: every draw is taken by the one drawing thread in
// the plain search's order, each worker evaluates with its own scratch
// (EvalScratch, ChainWork) and the network's weights rather than the
// shared state, and equal offspring are decided by their drawing order.
// The interrupt handler still only stores stopRequested, read once per
// generation.
#pragma once

#include "optimize/hillclimb.h"

// The search of hillClimb on the fast path; hillClimb has checked the
// population. Returns the solution printed.
Solution hillClimbFast();

// evaloffspring.h - scoring an offspring from its parent's cache
// (evalcache.h): only the sites its exchanges reach are redone, and most
// offspring are shown to score at most the best so far before their
// totals are known, which is all the search asks of them.
//
// Every score equals scoreSetup (evaluate.h) of the offspring bit for bit.
#pragma once

#include <cstdint>
#include <vector>

#include "optimize/fast/evalcache.h"
#include "setup.h"

enum ChildResult { childSame, childScored, childAtMost };

// The score of child, a copy of cache.setup with exchanges applied at the
// positions in touched (entries of several exchanges, any order, repeats
// allowed), or childSame, scoring nothing, when the child holds the same
// probes on every site as the parent. An offspring whose score is
// certainly at most threshold may be left unscored (childAtMost): the
// search only asks whether an offspring beats the best so far, so such an
// offspring could never be taken; skipping its exact totals saves the
// redo of the running sums (see evaloffspring.cpp).
ChildResult scoreChildAbove(const EvalNetwork& net, const EvalCache& cache, const Setup& child,
                            const std::vector<uint32_t>& touched, EvalScratch& scratch,
                            double threshold, double& score);

// [SECTION] For tests and benchmarks

// As scoreChildAbove without a threshold: always scores. False for a
// child with the parent's probes on every site.
bool scoreChild(const EvalNetwork& net, const EvalCache& cache, const Setup& child,
                const std::vector<uint32_t>& touched, EvalScratch& scratch, double& score);

// Upper bounds of the three totals of child (as for scoreChild) that need
// none of its chains: what scoreChildAbove judges most offspring by before
// anything else. False when the child holds the same probes on every site
// as the parent, or a value leaves the range the cache's terms cover.
bool chainlessTotalsBound(const EvalNetwork& net, const EvalCache& cache, const Setup& child,
                          const std::vector<uint32_t>& touched, EvalScratch& scratch,
                          int64_t high[totalCount]);

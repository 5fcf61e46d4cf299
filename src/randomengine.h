// randomengine.h - the one random engine of veinplot, from which every
// random decision of the search is drawn in program order. Seeded with
// 5489 until start-up reseeds it (startup.h), or from --seed.
#pragma once

#include <random>

extern std::mt19937 randomEngine;

// random.h - every random decision of the search, drawn from randomEngine
// in program order.
#pragma once

#include <cstdint>
#include <random>

#include "setup.h"

// Uniform in [low, high] by rejection: draws until x < range * scaling
// with scaling = floor(4294967295 / range); low + x / scaling.
uint32_t uniformInt(uint32_t low, uint32_t high);

// The same draw from another engine than randomEngine.
uint32_t uniformIntFrom(std::mt19937& engine, uint32_t low, uint32_t high);

// Uniform in [0, 1): (x1 + x2 * 2^32) / 2^64 from two draws, redrawn in
// the rare case that rounding gives 1.
double uniformReal();

// A random permutation of the inventory (Fisher-Yates, upwards).
Setup randomSetup();

// For each placed site but the last, with probability rate, exchanges its
// probe with one at a random position from it to the end of the setup.
void mutateSetup(Setup& setup, double rate);

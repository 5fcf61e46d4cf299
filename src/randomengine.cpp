// randomengine.cpp - the random engine.
#include "randomengine.h"

std::mt19937 randomEngine;  // default seed 5489 until startUp

// stopflag.cpp - the stop flag.
#include "stopflag.h"

std::atomic<bool> stopRequested(false);

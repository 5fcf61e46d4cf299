// stopflag.h - the stop flag: set by the interrupt handler (startup.h),
// read by the search once per generation.
#pragma once

#include <atomic>

extern std::atomic<bool> stopRequested;

// report.h - printing a placement and its estimated output.
#pragma once

#include "setup.h"

// The non-Basic probes by site, continent by continent: "105,M5" lines
// (a setup file) normally, "FN 105 : Mining G5" under --pipe.
void printProbeConfiguration(const Setup& setup);

// The three totals and the ores the Mining probes reach.
void printEstimatedOutput(const Setup& setup);

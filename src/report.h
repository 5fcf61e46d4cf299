// report.h - printing a placement and its estimated output.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "setup.h"

// The probe configuration to out: the plain "105,M5" form (a setup file)
// or, labelled, the "FN 105 : Mining G5" form. Each site line is flushed.
void writeProbeConfiguration(std::ostream& out, const Setup& setup, bool labelled);

// The non-Basic probes by site, continent by continent: "105,M5" lines
// (a setup file) normally, "FN 105 : Mining G5" under --pipe.
void printProbeConfiguration(const Setup& setup);

// The three totals and the ores the Mining probes reach.
void printEstimatedOutput(const Setup& setup);

// The names of the ores on sites holding a Mining probe, each once,
// sorted by name.
std::vector<std::string> minedOres(const Setup& setup);

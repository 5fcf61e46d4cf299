// modes.h - the two run modes of veinplot.
#pragma once

// Evaluates the setup file named by --print and prints its report.
int runPrintMode();

// Reads the inventory and searches for the best placement.
int runSearchMode();

// The whole program after the banner: start-up, options, run mode.
// Returns the exit status; errors propagate to the caller.
int runVeinplot(int argc, const char* const argv[]);

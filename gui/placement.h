// placement.h - the placement of the last run, read back from what the
// run printed in the output area, and the "Save placement" button that
// keeps it as a setup file.
#pragma once

#include "map.h"

#include <set>
#include <string>

class Fl_Widget;

// What the last run printed: its probe configuration, totals, ores and
// best score, and the weights of its command line. found is false, and
// problem says why, when there is no finished run whose report is whole.
struct RunPlacement {
    bool found = false;
    std::string problem;
    MapPlacement placement;  // removed sites are not printed: lastRunPlacement adds them
    MapSummary summary;
};

// Reads the last run of the output area's text: the lines from the last
// "Running:" on. A run that ended without its whole report (no best
// score after the probe configuration) gives no placement.
RunPlacement parseLastRun(const std::string& output);

// The same for the output area as it is now, with the sites that
// inventory.txt removes; while a run is in progress there is no placement
// to give yet.
RunPlacement lastRunPlacement();

// The sites that the inventory file removes ("-" rows); none when the
// file cannot be read.
std::set<int32_t> removedSitesInFile(const std::string& path);

// Writes the placement as a setup file that veinplot --print reads: a
// comment line with the run's score, then one "105,M5" line per probe,
// continents apart, as the plain probe configuration. The old file is
// replaced only by a completely written new one. Returns false with the
// reason in error when it cannot be written.
bool writePlacementFile(const std::string& path, const RunPlacement& run, std::string& error);

// Asks the player for the file to save to; empty when cancelled. Tests
// replace it, so that no dialog opens.
extern std::string (*choosePlacementPath)();

// Callback of "Save placement": the last run's placement to the file the
// player chooses, or a line in the output area saying why not.
void savePlacement(Fl_Widget* widget = nullptr, void* data = nullptr);

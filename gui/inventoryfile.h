// inventoryfile.h - loading "inventory.txt" into the inventory counters
// and the site editor, and saving them back to it.
#pragma once

#include "csv.h"

#include <string>
#include <vector>

class Fl_Widget;

// The file name, relative to the current directory.
extern const char* const inventoryFileName;

// Probe codes written for and read into the inventory counters, in the
// order of probeNames.
extern const std::vector<std::string> probeCodes;

// Callback of "Load", also run once at start-up: resets the site editor
// and applies the rows of the file. Problems go to standard error as one
// fixed line each, and to the output area with the file and the row; a
// Load that left rows unused says that the next Save keeps the file.
void loadInventory(Fl_Widget* widget = nullptr, void* data = nullptr);

// Callback of "Save": writes the counters and the site edits. The old
// file is replaced only by a completely written new one, and after a Load
// that left rows unused it is kept as inventory.txt.bak first.
void saveInventory(Fl_Widget* widget = nullptr, void* data = nullptr);

// Applies one "+" or "-" row to the site editor. Throws for a site that
// the editor does not have and for a field 2 that is not a number.
void applySiteUpdate(const CsvRow& row);

// inventory.h - the probes the player owns, and the site updates that
// the inventory file applies to the site table.
#pragma once

#include <string>
#include <vector>

#include "csv.h"
#include "probes.h"

// One entry per owned probe in file order, padded with Basic to at least
// the number of sites.
typedef std::vector<ProbeKind> Inventory;

extern Inventory inventory;

// No player owns more than a few hundred probes; a file that claims more
// than this is refused instead of filling the memory.
const long long maxOwnedProbes = 100000;

// Refills inventory from the file and applies its "+" and "-" rows to the
// site table. Throws "Loading <path> inventory: <reason>" when the file
// cannot be read or a count, a "+" value or a probe code is bad.
void readInventory(const std::string& path);

// Applies one "+id,n" or "-id" row; reports a row it cannot apply on the
// error stream and returns false.
bool updateSite(const CsvRow& row);

// Removes the site from the table; false (and a report) if there is none.
bool removeSite(int id);

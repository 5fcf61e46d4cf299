// inventory.cpp - reading the inventory file.
#include "inventory.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "sites.h"
#include "streams.h"

// Fills the list of owned probes from a file and edits the site table on the way. readInventory
// sends each row either to updateSite or to addProbes, then pads the list and logs a summary. An
// update naming an unknown site is reported and skipped, while a bad count or probe code throws
// and ends the reading. Removing a site shifts the positions of those after it, so this must run
// before buildLinks stores positions.
Inventory inventory;

bool removeSite(int id) {
    int position = siteIndex(id);
    if (position < 0) {
        errorStream() << "could not remove the site " << id << std::endl;
        return false;
    }
    sites.erase(sites.begin() + position);
    return true;
}

bool updateSite(const CsvRow& row) {
    const std::string& field = row[0];
    int id = 0;
    if (!siteUpdateId(field, id)) {
        errorStream() << "error parsing site update: " << field << std::endl;
        return false;
    }
    // A removal needs no count, so it is handled before the count is looked at.
    if (field[0] == '-') return removeSite(id);
    // A missing count fails like one that is not a number.
    if (row.size() < 2)
        throw std::runtime_error("the site update '" + fieldForMessage(field) +
                                 "' has no sightseeing count");
    // The count is parsed before the site is looked up, so a bad count throws even for an unknown
    // site.
    int count = parseDecimal(row[1]);
    int position = siteIndex(id);
    if (position < 0) {
        errorStream() << "could not update sightseeing of site " << id << std::endl;
        return false;
    }
    sites[position].sightseeing = count;
    logStream() << "updated sightseeing spots for site " << id << "  to " << count << std::endl;
    return true;
}

// Appends the probes of one "code,count" row. The code is only read when
// the count is positive, so "XYZ,0" passes unnoticed.
static void addProbes(const CsvRow& row) {
    if (row.size() < 2)
        throw std::runtime_error("the probe row '" + fieldForMessage(row[0]) + "' has no count");
    int count = parseDecimal(row[1]);
    if (count <= 0) return;
    ProbeKind kind = parseProbeCode(row[0]);
    // Compares with the room left: at 99990 probes a count of 10 passes and 11 throws, before
    // anything is added.
    if (static_cast<long long>(count) > maxOwnedProbes - static_cast<long long>(inventory.size()))
        throw std::runtime_error("the row '" + fieldForMessage(row[0]) + "," + fieldForMessage(row[1]) +
                                 "' brings the number of probes above " +
                                 std::to_string(maxOwnedProbes));
    inventory.insert(inventory.end(), static_cast<size_t>(count), kind);
}

// Runs after the padding, so the Basic count includes the added ones.
static void logSummary(int updates) {
    size_t basics = std::count(inventory.begin(), inventory.end(), Basic);
    logStream() << "Inventory has " << inventory.size() << " probes";
    if (basics > 0) logStream() << ", and " << basics << " are Basic Probes.";
    else logStream() << ".";
    logStream() << std::endl;
    if (updates != 0) logStream() << "Sites modified by the inventory: " << updates << std::endl;
}

void readInventory(const std::string& path) {
    inventory.clear();
    int updates = 0;
    try {
        forEachCSVRow(path, [&updates](const CsvRow& row) {
            if (isSiteUpdate(row)) {
                if (updateSite(row)) updates++;
            } else {
                addProbes(row);
            }
        });
    } catch (const std::exception& e) {
        // Rows applied before the failure stay applied, in both inventory and sites.
        throw std::runtime_error("Loading " + path + " inventory: " + e.what());
    }
    // Uses the site count after removals and only ever grows the list: 100 probes for 103 sites
    // gain three Basics.
    if (inventory.size() < sites.size()) inventory.resize(sites.size(), Basic);
    logSummary(updates);
}

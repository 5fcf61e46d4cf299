// setupfile.cpp - the reader of setup files.
#include "setupfile.h"

#include <stdexcept>

#include "csv.h"
#include "sites.h"

// Starts from Basic on every site and overwrites one entry per row, so the last row wins when a
// site is named twice.
Setup readSetup(const std::string& path) {
    Setup setup(sites.size(), Basic);
    forEachCSVRow(path, [&setup](const CsvRow& row) {
        int id = parseDecimal(row[0]);
        int position = siteIndex(id);
        if (position < 0)
            throw std::runtime_error("Setup file uses a non-available site: " +
                                     std::to_string(id));
        if (row.size() < 2)
            throw std::runtime_error("Setup file has no probe code for site " +
                                     std::to_string(id));
        // Fields after the second are ignored.
        setup[position] = parseProbeCode(row[1]);
    });
    return setup;
}

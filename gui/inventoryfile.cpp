// inventoryfile.cpp - see inventoryfile.h.
#include "inventoryfile.h"

#include "mainwindow.h"
#include "siteeditor.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const inventoryFileName = "inventory.txt";

const std::vector<std::string> probeCodes = {
    "M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8", "M9", "M10",
    "R1", "R2", "R3", "R4", "R5", "R6", "B1", "B2", "S",  "D",
};

namespace {

// Writes one problem as a line of its own on standard error.
void report(const std::string& message) {
    std::cerr << message << std::endl;
}

// Position of code in probeCodes, or -1.
int probeIndex(const std::string& code) {
    for (size_t i = 0; i < probeCodes.size(); ++i) {
        if (probeCodes[i] == code) return static_cast<int>(i);
    }
    return -1;
}

// A probe row: sets the counter of its kind to its count, unless the
// count is 0. Throws when the count is not a number.
void applyProbeRow(const CsvRow& row) {
    if (row.size() < 2) return;
    int count = parseDecimal(row[1]);
    if (count == 0) return;
    int index = probeIndex(row[0]);
    if (index < 0) {
        report("invalid probe code");
        return;
    }
    inventoryCounters[index]->value(count);
}

// Mode for the new file: that of the file it replaces, or what a newly
// created file would get.
mode_t newFileMode() {
    struct stat info;
    if (stat(inventoryFileName, &info) == 0) return info.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// False when an existing inventory.txt could not be written in place
// (not a plain file, or not writable by us).
bool targetWritable() {
    struct stat info;
    if (stat(inventoryFileName, &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode) && access(inventoryFileName, W_OK) == 0;
}

// Writes the probe rows, then the site rows, in the written form.
void writeRows(FILE* out) {
    for (int i = 0; i < inventoryKinds; ++i) {
        int count = wholeValue(inventoryCounters[i]);
        if (count != 0) std::fprintf(out, "%s,%d\n", probeCodes[i].c_str(), count);
    }
    for (const auto& entry : siteRows) {
        const SiteRow& row = entry.second;
        if (row.keepButton->value() == 0) {
            std::fprintf(out, "-%d\n", entry.first);
        } else if (row.sightCounter != nullptr &&
                   row.sightCounter->value() < row.fullSightseeing) {
            std::fprintf(out, "+%d,%g\n", entry.first, row.sightCounter->value());
        }
    }
}

// Writes everything into the open temporary file and closes it. True
// only when every byte reached the file.
bool writeAndClose(int fd) {
    FILE* out = fdopen(fd, "w");
    if (out == nullptr) {
        close(fd);
        return false;
    }
    writeRows(out);
    bool good = std::fflush(out) == 0 && !std::ferror(out);
    good = std::fclose(out) == 0 && good;
    return good;
}

}  // namespace

void applySiteUpdate(const CsvRow& row) {
    int id = 0;
    if (!siteUpdateId(row[0], id)) {
        report("error parsing site update: " + row[0]);
        return;
    }
    SiteRow& site = siteRows.at(id);
    if (row[0][0] == '-') {
        site.keepButton->value(0);
        return;
    }
    if (site.sightCounter == nullptr) return;
    if (row.size() < 2) throw std::runtime_error("site update without a count");
    site.sightCounter->value(parseDecimal(row[1]));
}

void loadInventory(Fl_Widget*, void*) {
    // Rows are applied as they are read, so a huge file never sits in
    // memory. The site editor is reset once the file is open, before its
    // first row (or after the file, when it has none): a file that cannot
    // be opened changes nothing.
    bool reset = false;
    try {
        forEachCSVRow(inventoryFileName, [&reset](const CsvRow& row) {
            if (!reset) resetSiteEditor();
            reset = true;
            if (isSiteUpdate(row)) {
                applySiteUpdate(row);
            } else {
                applyProbeRow(row);
            }
        });
        if (!reset) resetSiteEditor();
    } catch (const std::exception&) {
        report("error loading inventory");
    }
}

void saveInventory(Fl_Widget*, void*) {
    std::string tempName = std::string(inventoryFileName) + ".XXXXXX";
    int fd = targetWritable() ? mkstemp(&tempName[0]) : -1;
    if (fd < 0) {
        report("error opening output file");
        return;
    }
    fchmod(fd, newFileMode());
    if (!writeAndClose(fd) || std::rename(tempName.c_str(), inventoryFileName) != 0) {
        std::remove(tempName.c_str());
        report("error writing inventory.txt");
    }
}

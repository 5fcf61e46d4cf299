// inventoryfile.cpp - see inventoryfile.h.
#include "inventoryfile.h"

#include "childprocess.h"
#include "mainwindow.h"
#include "runner.h"
#include "siteeditor.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// The Load under way: the row being applied (counted from 1, blank and
// comment lines not counted) and whether a row was left unused.
struct LoadProgress {
    int row = 0;
    CsvRow current;
    bool inRow = false;
    bool rowsSkipped = false;
};
LoadProgress* load = nullptr;

// True after a Load that left rows of an existing file unused, until the
// next Save: that Save keeps the old file beside the new one.
bool keepOldFile = false;

// Writes one problem as a line of its own on standard error.
void report(const std::string& message) {
    std::cerr << message << std::endl;
}

// The inventory file as the output area names it: its full path.
std::string shownPath() {
    std::string here = currentDirectory();
    return here.empty() ? inventoryFileName : here + "/" + inventoryFileName;
}

// The row being loaded as messages name it.
std::string shownRow() {
    std::string text;
    for (const std::string& field : load->current) text += (text.empty() ? "" : ",") + field;
    return "row " + std::to_string(load->row) + " of " + shownPath() + " (" +
           fieldForMessage(text) + ")";
}

// A row that is skipped: the fixed line on standard error, and in the
// output area the kind of problem with the row.
void reportSkipped(const std::string& line, const std::string& problem) {
    report(line);
    if (load == nullptr) return;
    load->rowsSkipped = true;
    appendOutput(problem + ": " + shownRow() + " was skipped");
}

// True when path names a regular file.
bool isRegularFile(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// What was wrong with the row that ended the load, from the failure it
// raised.
std::string rowProblem(const CsvRow& row, const std::exception& failure) {
    int id = 0;
    if (isSiteUpdate(row) && siteUpdateId(row[0], id) && siteRows.count(id) == 0) {
        return "there is no site " + std::to_string(id);
    }
    if (row.size() < 2) return "the row has no count";
    if (dynamic_cast<const std::out_of_range*>(&failure) != nullptr) {
        return "the count is out of range";
    }
    return "the count is not a whole number";
}

// Shows in the output area why the load ended.
void showLoadFailure(const std::exception& failure) {
    std::string message = "error loading inventory";
    if (load->inRow) {
        message += ": " + shownRow() + ": " + rowProblem(load->current, failure) +
                   "; the rows after it were not loaded";
    } else if (load->row == 0 && !std::filesystem::exists(inventoryFileName)) {
        message += ": there is no file " + shownPath();
    } else {
        message += " from " + shownPath() + ": " + failure.what();
        if (load->row > 0) message += "; the rows after row " + std::to_string(load->row) +
                                      " were not loaded";
    }
    appendOutput(message);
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
        reportSkipped("invalid probe code", "invalid probe code");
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

// Writes everything into the open temporary file and closes it. Returns
// 0 when every byte reached the file, else the system error number.
int writeAndClose(int fd) {
    FILE* out = fdopen(fd, "w");
    if (out == nullptr) {
        int error = errno;
        close(fd);
        return error;
    }
    writeRows(out);
    errno = 0;
    bool good = std::fflush(out) == 0 && !std::ferror(out);
    int error = good ? 0 : (errno != 0 ? errno : EIO);
    if (std::fclose(out) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

// Copies the file about to be replaced to inventory.txt.bak. Returns 0,
// or the system error number.
int keepCopyOfOldFile() {
    std::error_code error;
    std::filesystem::copy_file(inventoryFileName, std::string(inventoryFileName) + ".bak",
                               std::filesystem::copy_options::overwrite_existing, error);
    return error.value();
}

// Fails a Save: the fixed line on standard error and the reason in the
// output area; the temporary file, when there is one, goes.
void failSave(const char* message, const std::string& reason, const std::string& tempName) {
    if (!tempName.empty()) std::remove(tempName.c_str());
    report(message);
    appendOutput(message + reason);
}

}  // namespace

void applySiteUpdate(const CsvRow& row) {
    int id = 0;
    if (!siteUpdateId(row[0], id)) {
        reportSkipped("error parsing site update: " + row[0], "error parsing site update");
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
    LoadProgress progress;
    load = &progress;
    bool reset = false;
    bool complete = true;
    try {
        forEachCSVRow(inventoryFileName, [&reset, &progress](const CsvRow& row) {
            if (!reset) resetSiteEditor();
            reset = true;
            progress.row++;
            progress.current = row;
            progress.inRow = true;
            if (isSiteUpdate(row)) {
                applySiteUpdate(row);
            } else {
                applyProbeRow(row);
            }
            progress.inRow = false;
        });
        if (!reset) resetSiteEditor();
    } catch (const std::exception& failure) {
        report("error loading inventory");
        showLoadFailure(failure);
        complete = false;
    }
    load = nullptr;
    keepOldFile = (!complete || progress.rowsSkipped) && isRegularFile(inventoryFileName);
    if (keepOldFile) {
        appendOutput("Not every row of " + shownPath() +
                     " was loaded: the next Save keeps that file as inventory.txt.bak.");
    }
}

void saveInventory(Fl_Widget*, void*) {
    if (!targetWritable()) {
        failSave("error opening output file", ": " + shownPath() + " is not a file that can be replaced",
                 "");
        return;
    }
    std::string tempName = std::string(inventoryFileName) + ".XXXXXX";
    int fd = mkstemp(&tempName[0]);
    if (fd < 0) {
        failSave("error opening output file", ": no new file can be made beside " + shownPath() +
                                                  " (" + std::strerror(errno) + ")",
                 "");
        return;
    }
    fchmod(fd, newFileMode());
    if (int error = writeAndClose(fd)) {
        failSave("error writing inventory.txt",
                 std::string(": ") + std::strerror(error) + "; " + shownPath() + " is unchanged",
                 tempName);
        return;
    }
    bool keep = keepOldFile && isRegularFile(inventoryFileName);
    if (int error = keep ? keepCopyOfOldFile() : 0) {
        failSave("error writing inventory.txt", ".bak: " + std::string(std::strerror(error)) +
                                                    "; Save did not replace " + shownPath(),
                 tempName);
        return;
    }
    if (std::rename(tempName.c_str(), inventoryFileName) != 0) {
        failSave("error writing inventory.txt",
                 std::string(": ") + std::strerror(errno) + "; " + shownPath() + " is unchanged",
                 tempName);
        return;
    }
    keepOldFile = false;
    if (keep) {
        appendOutput("Saved " + shownPath() + "; the file it replaced is kept as " + shownPath() +
                     ".bak, with the rows the last Load did not read.");
    }
}

// placement.cpp - see placement.h.
#include "placement.h"

#include "inventoryfile.h"
#include "mainwindow.h"
#include "runner.h"

#include "csv.h"
#include "report.h"
#include "sites.h"

#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Text_Buffer.H>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// [SECTION] Reading the last run

const char* const runMarker = "Running:\n";

// The lines of text, without their line ends.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A newline at the very end gives no extra empty line, while empty lines in between are kept.
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool startsWith(const std::string& text, const char* prefix) {
    // A text shorter than the prefix compares unequal, so no length check is needed.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The probe kind whose display name is name; -1 for none.
ProbeKind kindNamed(const std::string& name) {
    for (ProbeKind k = 0; k < probeKindCount; k++)
        if (probeName(k) == name) return k;
    return -1;
}

// The number after "--option " in the command line, or false.
bool optionValue(const std::string& commandLine, const std::string& option, double& value) {
    // The blanks on both sides keep a longer option name from matching. The 2 added below skips
    // them: in "x --storageweight 5" the match is at 1, the option has 15 characters, and the
    // number starts at 18.
    std::string::size_type at = commandLine.find(" " + option + " ");
    if (at == std::string::npos) return false;
    const char* start = commandLine.c_str() + at + option.size() + 2;
    char* end = nullptr;
    value = std::strtod(start, &end);
    return end != start;
}

// The weights of the command line, as the map writes them; empty when
// one is missing.
std::string commandWeights(const std::string& commandLine) {
    double s, r, p;
    if (!optionValue(commandLine, "--storageweight", s) ||
        !optionValue(commandLine, "--revenueweight", r) ||
        !optionValue(commandLine, "--productionweight", p))
        return "";
    return weightsText(s, r, p);
}

// The number after a "# Miranium: " style label, or false.
bool totalAfter(const std::string& line, const char* label, int32_t& value) {
    if (!startsWith(line, label)) return false;
    char* end = nullptr;
    // strtol skips blanks before the number and ignores text after it; end staying at the start
    // means there was no number.
    long number = std::strtol(line.c_str() + std::strlen(label), &end, 10);
    if (end == line.c_str() + std::strlen(label)) return false;
    value = static_cast<int32_t>(number);
    return true;
}

// Reads "FN 105 : Mining G5" lines from lines[i] on, up to the estimated
// output. False for a line that is neither such a line nor empty.
bool readConfiguration(const std::vector<std::string>& lines, size_t& i, MapPlacement& placement) {
    // i belongs to the caller and is left on the first "# " line, where readEstimatedOutput takes
    // over.
    for (; i < lines.size() && !startsWith(lines[i], "# "); i++) {
        if (lines[i].empty()) continue;
        int id = 0;
        char name[64] = "";
        // The width 63 leaves room for the closing zero in name, and the set reads up to the
        // line's end, so names with blanks stay whole.
        if (std::sscanf(lines[i].c_str(), "FN %d : %63[^\n]", &id, name) != 2) return false;
        ProbeKind kind = kindNamed(name);
        if (kind < 0) return false;
        placement.probes[id] = kind;
    }
    return true;
}

// Reads the estimated output and the best score from lines[i] on.
bool readEstimatedOutput(const std::vector<std::string>& lines, size_t i, MapSummary& summary) {
    OutputTotals& t = summary.totals;
    // The length test comes first because the three totals and the ore heading are read at fixed
    // offsets from i.
    if (i + 4 > lines.size() || !totalAfter(lines[i], "# Miranium: ", t.miranium) ||
        !totalAfter(lines[i + 1], "# Revenue:  ", t.revenue) ||
        !totalAfter(lines[i + 2], "# Storage:  ", t.storage))
        return false;
    unsigned count = 0, total = 0;
    if (std::sscanf(lines[i + 3].c_str(), "# Ores (%u/%u):", &count, &total) != 2) return false;
    summary.oreTotal = total;
    i += 4;
    // The heading says how many ore lines follow: "# Ores (2/5):" means two lines here, with 5
    // kept as the total. Running out of lines makes the whole summary fail.
    for (unsigned k = 0; k < count; k++, i++) {
        if (i >= lines.size() || !startsWith(lines[i], "#  ")) return false;
        summary.ores.push_back(lines[i].substr(3));
    }
    if (i >= lines.size() || !startsWith(lines[i], "# Best score: ")) return false;
    summary.score = lines[i].substr(std::strlen("# Best score: "));
    return true;
}

}  // namespace

RunPlacement parseLastRun(const std::string& output) {
    RunPlacement run;
    // The last marker that starts a line.
    std::string::size_type start = output.rfind(runMarker);
    // A marker in the middle of a line is passed over. The test start > 0 also keeps start - 1
    // from wrapping around.
    while (start != std::string::npos && start > 0 && output[start - 1] != '\n')
        start = output.rfind(runMarker, start - 1);
    if (start == std::string::npos) {
        run.problem = "there is no run yet: press OPTIMIZE! first.";
        return run;
    }
    std::vector<std::string> lines = splitLines(output.substr(start));
    // Searches backward, so the last configuration of the run counts. Afterwards i is the index of
    // the line below the heading, or 0 when there is no heading.
    size_t i = lines.size();
    while (i > 0 && lines[i - 1] != "Probe configuration:") i--;
    if (i == 0 || !readConfiguration(lines, i, run.placement) ||
        !readEstimatedOutput(lines, i, run.summary)) {
        // Both readers fill their targets as they go, so a failure half way must clear what they
        // left.
        run.placement = MapPlacement();
        run.summary = MapSummary();
        run.problem = "the last run printed no complete placement.";
        return run;
    }
    // lines[0] is the marker and lines[1] the command line. Weights that can't be read leave the
    // text empty but don't reject the run.
    if (lines.size() > 1) run.summary.weights = commandWeights(lines[1]);
    run.found = true;
    return run;
}

RunPlacement lastRunPlacement() {
    // Checked first, because the output area may already hold the start of the unfinished run.
    if (runInProgress()) {
        RunPlacement run;
        run.problem = "the run in progress has no placement yet.";
        return run;
    }
    // Fl_Text_Buffer::text returns an allocated copy that the caller must free.
    char* text = outputBuffer->text();
    std::string output(text);
    std::free(text);
    RunPlacement run = parseLastRun(output);
    // Removals come from the file as it is now, so edits in the site editor count only after a
    // Save.
    if (run.found) run.placement.removed = removedSitesInFile(inventoryFileName);
    return run;
}

std::set<int32_t> removedSitesInFile(const std::string& path) {
    std::set<int32_t> removed;
    try {
        forEachCSVRow(path, [&removed](const CsvRow& row) {
            int id = 0;
            // Only "-" rows matter, and a later "+" row for the same site does not take it out of
            // the set again.
            if (isSiteUpdate(row) && row[0][0] == '-' && siteUpdateId(row[0], id))
                removed.insert(id);
        });
    } catch (const std::exception&) {
        // An unreadable inventory removes no site from the picture.
    }
    return removed;
}

// [SECTION] Saving

namespace {

// The setup file's text: a comment, then the plain probe configuration.
std::string placementText(const RunPlacement& run) {
    std::ostringstream out;
    out << "# Placement of a veinplot run, best score " << run.summary.score;
    if (!run.summary.weights.empty()) out << " (weights: " << run.summary.weights << ")";
    out << "\n# Read it back with: veinplot --print FILE\n";
    if (!run.placement.removed.empty()) {
        out << "# The run's inventory removed sites";
        for (int32_t id : run.placement.removed) out << " " << id;
        out << "; --print keeps them, with Basic probes\n";
    }
    // The GUI never changes its site table: it is the built-in one, on
    // which --print reads the file too.
    Setup setup(sites.size(), Basic);
    // The run names sites by id, while setup is ordered by position in the site table. Ids the
    // table lacks are skipped, and sites the run doesn't list stay Basic.
    for (const auto& entry : run.placement.probes) {
        int position = siteIndex(entry.first);
        if (position >= 0) setup[position] = entry.second;
    }
    writeProbeConfiguration(out, setup, false);
    return out.str();
}

// Writes all of text to fd; false on a failed write.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text: if 60 of 100 bytes go out, the next call starts at
        // byte 60 with 40 left. An interrupted call is repeated.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string chooseWithDialog() {
    Fl_Native_File_Chooser chooser;
    chooser.title("Save placement");
    chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    chooser.filter("Setup files\t*.csv");
    chooser.preset_file("placement.csv");
    chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM | Fl_Native_File_Chooser::NEW_FOLDER);
    // Cancelling and a dialog error both give an empty path, on which savePlacement quietly stops.
    if (chooser.show() != 0 || !chooser.filename()) return "";
    return chooser.filename();
}

}  // namespace

// savePlacement asks for the path through this pointer, so another chooser can be put in its
// place; it must not be null.
std::string (*choosePlacementPath)() = chooseWithDialog;

bool writePlacementFile(const std::string& path, const RunPlacement& run, std::string& error) {
    // The temporary file sits beside the target because rename can't move a file across file
    // systems. mkstemp writes the real name over the X's, so tempName is the name to rename or
    // remove later.
    std::string tempName = path + ".XXXXXX";
    int fd = mkstemp(&tempName[0]);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The mask can only be read by setting it, so it is put back at once. mkstemp makes a file
    // private to its owner; with mask 022 the mode becomes 0644.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    // The data is flushed to disk before the rename, so the target name is not given to a file
    // still unwritten. errno is saved next, since close may change it.
    bool written = writeAll(fd, placementText(run)) && fsync(fd) == 0;
    int writeError = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (written && std::rename(tempName.c_str(), path.c_str()) == 0) return true;
    // Reached with written still true only when rename failed, so errno is its error; it is saved
    // before remove can overwrite it.
    if (written) writeError = errno;
    std::remove(tempName.c_str());
    error = std::strerror(writeError);
    return false;
}

void savePlacement(Fl_Widget*, void*) {
    RunPlacement run = lastRunPlacement();
    if (!run.found) {
        appendOutput("Save placement: " + run.problem);
        return;
    }
    std::string path = choosePlacementPath();
    if (path.empty()) return;
    std::string error;
    if (writePlacementFile(path, run, error)) {
        appendOutput("Placement saved to " + path + " (veinplot --print reads it).");
    } else {
        appendOutput("Save placement: could not write " + path + ": " + error);
    }
}

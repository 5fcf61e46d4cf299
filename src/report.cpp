// report.cpp - the probe configuration and estimated output reports.
#include "report.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "evaluate.h"
#include "options.h"
#include "sites.h"

// Writes a placement and its estimated results as text. Both the configuration and the ore list
// walk the site table and read the setup entry at the same position, so a setup must have at least
// as many entries as there are sites; later entries are not printed. Basic probes are left out of
// the configuration, which matches readSetup filling unnamed sites with Basic.
void writeProbeConfiguration(std::ostream& out, const Setup& setup, bool labelled) {
    if (labelled) out << "\nProbe configuration:\n";
    // Starts on continent 1, so a list that begins with site 105 gets no empty line first, while
    // one that begins with 203 does.
    int32_t lastId = 100;
    for (size_t i = 0; i < sites.size(); i++) {
        if (setup[i] == Basic) continue;
        const Site& site = sites[i];
        // An empty line between continents (the hundreds digit of the id).
        if (site.id / 100 != lastId / 100) out << "\n";
        if (labelled) out << "FN " << site.id << " : " << probeName(setup[i]) << std::endl;
        else out << site.id << "," << probeCode(setup[i]) << std::endl;
        // Follows printed sites only: going from 105 straight to 301 gives one empty line, not
        // two.
        lastId = site.id;
    }
}

void printProbeConfiguration(const Setup& setup) {
    writeProbeConfiguration(std::cout, setup, settings.pipe);
}

std::vector<std::string> minedOres(const Setup& setup) {
    // The set drops ores that several mined sites share.
    std::set<uint16_t> ores;
    for (size_t i = 0; i < sites.size(); i++)
        if (isMining(setup[i])) ores.insert(sites[i].ores.begin(), sites[i].ores.end());
    std::vector<std::string> names;
    for (uint16_t ore : ores) names.push_back(oreNames[ore]);
    std::sort(names.begin(), names.end());
    return names;
}

void printEstimatedOutput(const Setup& setup) {
    std::ostream& out = std::cout;
    OutputTotals totals = outputTotals(setup);
    std::vector<std::string> ores = minedOres(setup);
    out << "# Miranium: " << std::setw(6) << totals.miranium << "\n";
    out << "# Revenue:  " << std::setw(6) << totals.revenue << "\n";
    out << "# Storage:  " << std::setw(6) << totals.storage << "\n";
    out << "# Ores (" << ores.size() << "/" << oreNames.size() << "):\n";
    for (const std::string& name : ores) out << "#  " << name << std::endl;
}

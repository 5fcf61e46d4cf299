// Shared set-up for the tests of the fast search: a site table with
// updates, an inventory, and the output of a run captured from the three
// streams.
#pragma once

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "inventory.h"
#include "links.h"
#include "options.h"
#include "probes.h"
#include "sites.h"
#include "startup.h"

// The built-in sites without the removed ids, with changed sightseeing
// counts, then linked.
inline void useSites(const std::vector<int>& removed = {},
                     const std::vector<std::pair<int, int>>& sightseeing = {}) {
    sites = builtinSites();
    for (int id : removed) {
        int position = siteIndex(id);
        if (position >= 0) sites.erase(sites.begin() + position);
    }
    for (const auto& update : sightseeing) sites[siteIndex(update.first)].sightseeing = update.second;
    buildLinks();
}

// Owned probes by kind and count, padded with Basic as readInventory does.
inline void useInventory(const std::vector<std::pair<ProbeKind, int>>& probes) {
    inventory.clear();
    for (const auto& p : probes) inventory.insert(inventory.end(), p.second, p.first);
    if (inventory.size() < sites.size()) inventory.resize(sites.size(), Basic);
}

// What a run wrote to standard output, the log stream and the error
// stream, and where it left the engine.
struct RunOutput {
    std::string out, log, err;
    std::mt19937 engineAfter;
};

// The streams are put back even when run throws.
inline RunOutput captureRun(const std::function<void()>& run) {
    std::ostringstream out, log, err;
    struct Swap {
        std::ostream& stream;
        std::streambuf* old;
        Swap(std::ostream& s, std::ostringstream& to) : stream(s), old(s.rdbuf(to.rdbuf())) {}
        ~Swap() { stream.rdbuf(old); }
    } swapOut(std::cout, out), swapLog(std::clog, log), swapErr(std::cerr, err);
    run();
    return RunOutput{out.str(), log.str(), err.str(), randomEngine};
}

// Puts the program-wide tables back as the program starts.
inline void resetGlobals() {
    sites = builtinSites();
    inventory.clear();
    settings = Settings();
    stopRequested.store(false);
    randomEngine.seed(5489u);
}

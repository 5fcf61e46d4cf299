// options.h - the command line of veinplot and the settings it fills.
#pragma once

#include <cstdint>
#include <string>

struct Settings {
    std::string setupFile;      // --print
    float storageWeight = 1000;
    float revenueWeight = 10;
    float productionWeight = 1;
    uint32_t iterations = 2000;
    uint32_t offsprings = 100;
    float mutation = 0.03125f;
    std::string inventoryFile;  // --inventory, "inventory.txt" once parsed
    uint32_t population = 200;
    int32_t age = 50;
    bool pipe = false;
    bool seedGiven = false;     // --seed
    uint32_t seed = 0;
    uint32_t threads = 0;       // --threads, 0: one per hardware thread
    uint32_t polish = 0;        // --polish: rounds after the search
    std::string mapFile;        // --map, empty: no map written
};

enum RunMode { Stop = 0, Print = 1, Search = 2 };

extern Settings settings;

// Parses the command line into settings (and reseeds randomEngine for
// --seed). Prints the help on the error stream and returns Stop when it
// is asked for; throws Boost's error for a malformed command line.
RunMode parseOptions(int argc, const char* const argv[]);

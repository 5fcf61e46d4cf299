// modes.cpp - print mode, search mode and the program sequence.
#include "modes.h"

#include <iostream>

#include "inventory.h"
#include "links.h"
#include "map.h"
#include "mapsvg.h"
#include "optimize/hillclimb.h"
#include "options.h"
#include "evaluate.h"
#include "platform.h"
#include "report.h"
#include "setupfile.h"
#include "startup.h"
#include "streams.h"

// Writes the map of the setup printed, with the score shown, to the
// --map file opened before the run.
static void writeMap(MapFile& file, const Setup& setup, double score) {
    writeMapFile(file, buildSiteMap(placementOfSetup(setup),
                                    summaryOfSetup(setup, formatScore(score))));
}

int runPrintMode() {
    Setup setup = readSetup(settings.setupFile);
    MapFile map;
    if (!settings.mapFile.empty()) openMapFile(map, settings.mapFile, settings.setupFile);
    buildLinks();
    printProbeConfiguration(setup);
    printEstimatedOutput(setup);
    if (map.out.is_open()) writeMap(map, setup, scoreSetup(setup));
    return 0;
}

int runSearchMode() {
    // The handler comes before the process id: a front end may signal as
    // soon as it has read the id, and an interrupt while the inventory is
    // read must still end with a report (of the initial population, as
    // when no generation completed), not kill the process silently.
    installInterruptHandler(onInterrupt);
    if (settings.pipe) {
        // The front end reads this first line to learn whom to signal.
        std::cout << processId() << std::endl;
        redirectDiagnosticsToStdout();
    }
    readInventory(settings.inventoryFile);
    MapFile map;
    if (!settings.mapFile.empty()) openMapFile(map, settings.mapFile, settings.inventoryFile);
    buildLinks();
    Solution best = hillClimb();
    if (map.out.is_open()) writeMap(map, best.setup, best.score);
    return 0;
}

int runVeinplot(int argc, const char* const argv[]) {
    logStream() << "veinplot 0.4" << std::endl;
    startUp();
    switch (parseOptions(argc, argv)) {
    case Stop: return 0;
    case Print: return runPrintMode();
    case Search: return runSearchMode();
    }
    return 0;
}

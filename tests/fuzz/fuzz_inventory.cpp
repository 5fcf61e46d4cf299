// Fuzzes the inventory reader with its site updates, then runs a tiny
// search on whatever table and inventory it left.
#include <stdexcept>

#include "fuzzsupport.h"
#include "inventory.h"
#include "links.h"
#include "optimize/hillclimb.h"
#include "randomengine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (silenceStreams(), true);
    (void)once;
    resetProgramState();
    try {
        readInventory(inputAsFile(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    require(inventory.size() >= sites.size());
    require(static_cast<long long>(inventory.size()) <= maxOwnedProbes ||
            inventory.size() == sites.size());
    for (ProbeKind kind : inventory) require(isValidKind(kind));
    buildLinks();
    randomEngine.seed(static_cast<unsigned>(size));
    settings.iterations = 2;
    settings.population = 2;
    settings.offsprings = 2;
    settings.age = 1;
    settings.mutation = 0.5f;
    settings.threads = 2;  // enough to take the parallel path, cheap to start
    hillClimb();
    return 0;
}

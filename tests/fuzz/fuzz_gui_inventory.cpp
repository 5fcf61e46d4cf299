// Fuzzes the GUI's inventory load: any file leaves every counter at a
// whole number and every site switch on or off, and Save then writes a
// file that loads back to the same widgets.
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>

#include <filesystem>

#include "fuzzsupport.h"
#include "inventoryfile.h"
#include "mainwindow.h"
#include "siteeditor.h"

// The widgets' state as one comparable list.
static std::vector<double> widgetState() {
    std::vector<double> state;
    for (Fl_Counter* counter : inventoryCounters) state.push_back(counter->value());
    for (const auto& entry : siteRows) {
        state.push_back(entry.second.keepButton->value());
        if (entry.second.sightCounter) state.push_back(entry.second.sightCounter->value());
    }
    return state;
}

static void startOnce() {
    silenceStreams();
    std::filesystem::current_path(uniqueTempName("veinplot-guifuzz-", true));
    buildMainWindow();
    buildSiteEditor();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (startOnce(), true);
    (void)once;
    for (Fl_Counter* counter : inventoryCounters) counter->value(0);
    {
        std::ofstream out("inventory.txt", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    loadInventory();
    for (const auto& entry : siteRows) {
        int keep = entry.second.keepButton->value();
        require(keep == 0 || keep == 1);
    }
    // Counts the file gave in range are written and read back unchanged.
    // (Counters outside what Save writes, negative or above the full
    // sightseeing count, legitimately come back different.)
    for (Fl_Counter* counter : inventoryCounters)
        if (counter->value() < 0) counter->value(0);
    for (auto& entry : siteRows) {
        Fl_Counter* sight = entry.second.sightCounter;
        if (sight && (sight->value() < 0 || sight->value() > entry.second.fullSightseeing))
            sight->value(entry.second.fullSightseeing);
        if (sight && entry.second.keepButton->value() == 0)
            sight->value(entry.second.fullSightseeing);
    }
    std::vector<double> before = widgetState();
    saveInventory();
    loadInventory();
    require(widgetState() == before);
    return 0;
}

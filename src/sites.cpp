// sites.cpp - the built-in site table.
#include "sites.h"

// Supplies the table of sites and the lookups around it. At program start builtinSites turns
// compact rows of grades into Site records, using the two rate functions, and the result
// initialises the global table. A site's position in that table is also its index in a Setup, so
// the order of rows decides which setup entry belongs to which site. siteIndex translates an id
// into that position.
SiteTable sites = builtinSites();

// The ore numbers in the site rows index this list: 0 is Arc Sand Ore and 14 is White Cometite.
// Inserting or reordering names would silently change the ores of the sites, so the rows must be
// renumbered with it.
const std::vector<std::string> oreNames = {
    "Arc Sand Ore", "Aurorite", "Boiled-Egg Ore", "Bonjelium",
    "Cimmerian Cinnabar", "Dawnstone", "Enduron Lead", "Everfreeze Ore",
    "Foucaultium", "Infernium", "Lionbone Bort", "Marine Rutile",
    "Ouroboros Crystal", "Parhelion Platinum", "White Cometite",
};

// Grades are upper case; a lower-case letter falls to the default and yields 0.
int32_t productionRate(char grade) {
    switch (grade) {
    case 'A': return 500;
    case 'B': return 350;
    case 'C': return 250;
    default: return 0;  // S, D, E, F and anything else
    }
}

// Unlike production, each grade from S to F has a rate here, so the same letter can mean 0 in one
// function and 850 in the other.
int32_t revenueRate(char grade) {
    switch (grade) {
    case 'S': return 850;
    case 'A': return 750;
    case 'B': return 650;
    case 'C': return 550;
    case 'D': return 450;
    case 'E': return 300;
    case 'F': return 200;
    default: return 0;
    }
}

// Scans the current table from the front and returns the first match, or -1, which callers must
// test before indexing. With the built-in rows, 101 gives 0 and 201 gives 21, because continent 1
// has 21 sites.
int siteIndex(int32_t id) {
    for (size_t i = 0; i < sites.size(); i++)
        if (sites[i].id == id) return static_cast<int>(i);
    return -1;
}

namespace {
// A row as typed in the table, with letters for grades; builtinSites replaces them by rates.
struct BuiltinSite {
    int32_t id;
    char productionGrade;
    char revenueGrade;
    int32_t sightseeing;
    // Indices into oreNames, so each must stay below its size.
    std::vector<uint16_t> ores;
};
}  // namespace

SiteTable builtinSites() {
    // id, production grade, revenue grade, sightseeing spots, ores
    static const BuiltinSite table[] = {
    {101, 'C', 'S', 1, {}},
    {102, 'C', 'F', 0, {}},
    {103, 'C', 'E', 1, {}},
    {104, 'C', 'S', 1, {}},
    {105, 'A', 'F', 0, {}},
    {106, 'B', 'E', 1, {0}},
    {107, 'A', 'F', 0, {}},
    {108, 'C', 'F', 0, {1, 0, 8}},
    {109, 'C', 'D', 0, {8, 5, 10}},
    {110, 'C', 'E', 1, {1, 0, 14, 5}},
    {111, 'C', 'F', 0, {8}},
    {112, 'A', 'F', 0, {}},
    {113, 'C', 'C', 0, {}},
    {114, 'C', 'E', 0, {}},
    {115, 'C', 'D', 0, {0, 14, 10}},
    {116, 'A', 'D', 0, {}},
    {117, 'A', 'D', 1, {}},
    {118, 'C', 'E', 0, {1, 14, 5}},
    {119, 'C', 'E', 0, {}},
    {120, 'B', 'B', 0, {}},
    {121, 'A', 'E', 0, {}},
    {201, 'C', 'B', 0, {}},
    {202, 'C', 'C', 0, {4, 7}},
    {203, 'C', 'A', 0, {4}},
    {204, 'A', 'C', 0, {}},
    {205, 'A', 'F', 0, {}},
    {206, 'B', 'A', 0, {}},
    {207, 'C', 'C', 0, {9, 14, 4, 8}},
    {208, 'B', 'D', 0, {8}},
    {209, 'C', 'F', 0, {}},
    {210, 'B', 'D', 0, {}},
    {211, 'A', 'D', 0, {}},
    {212, 'B', 'E', 0, {1, 6, 14}},
    {213, 'C', 'S', 1, {}},
    {214, 'C', 'D', 2, {}},
    {215, 'C', 'D', 0, {1, 6, 7}},
    {216, 'C', 'A', 1, {}},
    {217, 'C', 'C', 0, {1, 9, 4}},
    {218, 'C', 'E', 0, {1, 6, 14}},
    {219, 'C', 'E', 0, {6, 14}},
    {220, 'C', 'C', 1, {9, 7}},
    {221, 'C', 'E', 2, {}},
    {222, 'C', 'D', 1, {}},
    {223, 'C', 'F', 1, {}},
    {224, 'C', 'A', 0, {}},
    {225, 'C', 'A', 1, {}},
    {301, 'B', 'D', 0, {9, 0, 10}},
    {302, 'C', 'E', 0, {}},
    {303, 'C', 'E', 0, {1, 14}},
    {304, 'B', 'A', 0, {}},
    {305, 'C', 'E', 0, {1, 0, 6}},
    {306, 'C', 'D', 1, {}},
    {307, 'C', 'B', 0, {9, 0, 6, 14}},
    {308, 'B', 'C', 0, {12}},
    {309, 'C', 'C', 0, {6, 12}},
    {310, 'C', 'A', 0, {}},
    {311, 'C', 'B', 0, {}},
    {312, 'C', 'D', 0, {9, 2, 10}},
    {313, 'C', 'E', 2, {}},
    {314, 'C', 'B', 0, {}},
    {315, 'A', 'S', 2, {}},
    {316, 'C', 'D', 0, {}},
    {317, 'C', 'A', 1, {}},
    {318, 'C', 'B', 2, {2, 14, 10}},
    {319, 'C', 'D', 1, {9, 2}},
    {320, 'C', 'B', 0, {1, 12}},
    {321, 'A', 'D', 0, {}},
    {322, 'A', 'A', 0, {}},
    {401, 'C', 'B', 0, {13, 11}},
    {402, 'A', 'B', 0, {}},
    {403, 'A', 'C', 0, {}},
    {404, 'B', 'S', 1, {}},
    {405, 'A', 'E', 0, {0}},
    {406, 'C', 'B', 0, {}},
    {407, 'A', 'B', 0, {}},
    {408, 'B', 'D', 1, {1, 0, 7}},
    {409, 'B', 'S', 0, {}},
    {410, 'C', 'S', 1, {}},
    {411, 'A', 'A', 0, {}},
    {412, 'A', 'B', 0, {}},
    {413, 'C', 'A', 1, {}},
    {414, 'C', 'B', 2, {13, 11}},
    {415, 'C', 'S', 0, {}},
    {416, 'C', 'B', 0, {}},
    {417, 'B', 'D', 0, {7, 2}},
    {418, 'C', 'C', 0, {13, 0, 7, 2, 11}},
    {419, 'C', 'S', 1, {}},
    {420, 'B', 'C', 0, {7}},
    {501, 'B', 'F', 0, {0}},
    {502, 'A', 'C', 1, {3}},
    {503, 'C', 'D', 1, {6}},
    {504, 'C', 'C', 0, {0, 6, 11, 3}},
    {505, 'C', 'B', 2, {}},
    {506, 'C', 'B', 1, {3, 0}},
    {507, 'C', 'A', 1, {3}},
    {508, 'A', 'B', 1, {6, 11}},
    {509, 'A', 'A', 0, {}},
    {510, 'C', 'B', 0, {3}},
    {511, 'A', 'C', 0, {3}},
    {512, 'C', 'A', 0, {}},
    {513, 'C', 'A', 2, {}},
    {514, 'C', 'A', 1, {}},
    {515, 'C', 'B', 0, {}},
    {516, 'B', 'E', 0, {}},
    };
    SiteTable result;
    // Rows are copied in order, which fixes the positions. Site 105 with grades A and F becomes
    // production 500 and revenue 200. The last member of Site gets no data from the row and starts
    // from an empty initialiser.
    for (const BuiltinSite& b : table)
        result.push_back(Site{b.id, productionRate(b.productionGrade),
                              revenueRate(b.revenueGrade), b.sightseeing, b.ores, {}});
    return result;
}

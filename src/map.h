// map.h - the picture of a placement as plain data: the 104 sites by
// continent as nodes joined by their links, each with its id and its
// probe, and below them a legend and the totals, score and ores.
//
// Everything is laid out here, in pixels of a picture of width x height,
// so that the SVG writer (mapsvg.h) and the GUI's map window only draw
// what they are given and show the same picture. The layout depends on
// the built-in sites and links alone: every map puts a site at the same
// place.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "evaluate.h"
#include "probes.h"
#include "setup.h"

struct MapColor {
    uint8_t r, g, b;
};

inline bool operator==(MapColor a, MapColor b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The families a node's colour tells apart; NotAvailable is a site that
// the inventory removed.
enum MapFamily {
    FamilyBasic,
    FamilyMining,
    FamilyResearch,
    FamilyBooster,
    FamilyDuplicator,
    FamilyStorage,
    FamilyNotAvailable,
};
const int mapFamilyCount = 7;

struct MapStyle {
    MapColor fill, border, text;
    bool dashed;  // border drawn dashed (removed sites)
};

// One site: a rounded box of the map's node size centred on x, y, the id
// on its upper line and the probe code on its lower line.
struct MapNode {
    int32_t id;
    ProbeKind kind;  // Basic on a removed site
    bool available;
    MapFamily family;
    double x, y;
    std::string idLabel;     // "105"
    std::string probeLabel;  // "M5", "B" for Basic; "n/a" on a removed site
    MapStyle style;
};

// A link of the network between the nodes at positions a and b of
// SiteMap::nodes; a bridge joins two continents.
struct MapLink {
    size_t a, b;
    bool bridge;
};

// A text; x, y is the start of its baseline.
struct MapText {
    std::string text;
    double x, y;
    double size;
    bool bold;
    MapColor color;
};

// A continent's frame, its name written above its nodes.
struct MapFrame {
    std::string name;
    double x, y, w, h;
    MapText title;
};

// A colour swatch of the legend and its label.
struct MapLegendEntry {
    MapFamily family;
    double x, y, size;  // top left corner and side of the swatch
    MapStyle style;
    MapText label;
};

struct SiteMap {
    double width = 0, height = 0;
    double nodeWidth = 0, nodeHeight = 0, nodeCorner = 0;
    double idSize = 0, probeSize = 0;        // font sizes of the two labels
    double idBaseline = 0, probeBaseline = 0;  // below the node's centre
    MapColor background, linkColor, bridgeColor, frameBorder;
    std::vector<MapFrame> continents;
    std::vector<MapNode> nodes;  // every built-in site, by ascending id
    std::vector<MapLink> links;
    std::vector<MapLegendEntry> legend;
    std::vector<MapText> lines;  // totals, score, weights and ores
};

// What the picture says below the sites.
struct MapSummary {
    OutputTotals totals;
    std::string score;    // as the run printed it
    std::string weights;  // "storage 1000, revenue 10, production 1", or empty
    std::vector<std::string> ores;
    size_t oreTotal = 0;  // the number of ores there are
};

// A placement by site id: the probe of every site that holds one other
// than Basic, and the sites the inventory removed.
struct MapPlacement {
    std::map<int32_t, ProbeKind> probes;
    std::set<int32_t> removed;
};

// The family of a probe kind (Mining G1..G10 are Mining, and so on).
MapFamily probeFamily(ProbeKind kind);

// The family's name as the legend writes it.
const char* familyName(MapFamily family);

// How nodes and legend swatches of the family are drawn.
MapStyle familyStyle(MapFamily family);

// Builds the picture of a placement. A site that holds a probe counts as
// available even when listed as removed. Only links whose two sites are
// available are drawn: the links of the network.
SiteMap buildSiteMap(const MapPlacement& placement, const MapSummary& summary);

// The placement of setup on the current site table: its non-Basic probes
// and every built-in site the table no longer holds.
MapPlacement placementOfSetup(const Setup& setup);

// The totals and ores of setup on the current site table, as the report
// prints them, with the given score text and the weights of settings.
MapSummary summaryOfSetup(const Setup& setup, const std::string& score);

// The weights as the summary writes them.
std::string weightsText(double storage, double revenue, double production);

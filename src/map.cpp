// map.cpp - see map.h.
//
// Within a continent the links form a tree, so each continent is drawn as
// a tidy tree: rooted at its centre (the site with the shortest longest
// path to the others), children by ascending id, every leaf in a column
// of its own and every parent centred over its first and last child. Two
// nodes of one level are then at least one column apart, so no boxes or
// labels overlap. The four links between continents are drawn as dashed
// bridges.
#include "map.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>

#include "links.h"
#include "options.h"
#include "report.h"
#include "sites.h"

// [SECTION] Sizes and colours

namespace {

const double margin = 16;
const double nodeW = 40, nodeH = 30, nodeCorner = 6;
const double columnStep = 46;  // between the leaves of a tree
const double levelStep = 52;   // between the levels of a tree
const double framePad = 10;
const double titleHeight = 22;
const double frameGap = 14;
const double textSize = 12, titleSize = 14, lineStep = 18;
const double swatchSize = 14, legendColumn = 118;
// Width of a character of the sans-serif fonts, as a share of the font
// size, taken on the wide side so that wrapped lines stay in their space.
const double charWidth = 0.6;

const MapColor ink = {34, 34, 34};
const MapColor greyInk = {150, 150, 150};

// The continents by the hundreds digit of their ids, in the order and
// rows the map shows them: Primordia, which three of the four bridges
// reach, in the middle of the first row.
struct ContinentPlace {
    int digit;
    const char* name;
    int row;
};
const ContinentPlace continentPlaces[] = {
    {2, "Noctilum", 0}, {1, "Primordia", 0}, {3, "Oblivia", 0},
    {4, "Sylvalum", 1}, {5, "Cauldros", 1},
};

}  // namespace

MapFamily probeFamily(ProbeKind kind) {
    if (isMining(kind)) return FamilyMining;
    if (isResearch(kind)) return FamilyResearch;
    if (isBooster(kind)) return FamilyBooster;
    if (kind == Duplicator) return FamilyDuplicator;
    if (kind == Storage) return FamilyStorage;
    return FamilyBasic;
}

const char* familyName(MapFamily family) {
    static const char* const names[mapFamilyCount] = {
        "Basic", "Mining", "Research", "Booster", "Duplicator", "Storage", "Not available",
    };
    return names[family];
}

MapStyle familyStyle(MapFamily family) {
    // Light fills, so that the dark labels read on every one of them.
    static const MapStyle styles[mapFamilyCount] = {
        {{255, 255, 255}, {90, 90, 90}, ink, false},    // Basic
        {{245, 176, 65}, {150, 95, 10}, ink, false},    // Mining
        {{127, 179, 230}, {40, 90, 150}, ink, false},   // Research
        {{232, 115, 108}, {150, 40, 35}, ink, false},   // Booster
        {{195, 155, 211}, {110, 60, 130}, ink, false},  // Duplicator
        {{108, 193, 142}, {30, 110, 60}, ink, false},   // Storage
        {{225, 225, 225}, {170, 170, 170}, greyInk, true},  // Not available
    };
    return styles[family];
}

// [SECTION] Tree layout

namespace {

// A node's place within its continent: a column (half columns for
// parents) and a level.
struct TreePlace {
    double column;
    int level;
};

struct ContinentLayout {
    std::map<int32_t, TreePlace> places;
    double columns = 0;  // leaves, i.e. columns used
    int levels = 0;
};

typedef std::map<int32_t, std::vector<int32_t>> Adjacency;

// The built-in links within the continent, each list by ascending id.
Adjacency continentAdjacency(int digit, const std::vector<int32_t>& ids) {
    Adjacency adjacency;
    for (int32_t id : ids) adjacency[id];
    for (const SiteLink& link : builtinLinks()) {
        if (link.a / 100 != digit || link.b / 100 != digit) continue;
        adjacency[link.a].push_back(link.b);
        adjacency[link.b].push_back(link.a);
    }
    for (auto& entry : adjacency) std::sort(entry.second.begin(), entry.second.end());
    return adjacency;
}

// The greatest number of links from start to a site it reaches.
int eccentricity(int32_t start, const Adjacency& adjacency) {
    std::map<int32_t, int> distance = {{start, 0}};
    std::deque<int32_t> queue = {start};
    int farthest = 0;
    while (!queue.empty()) {
        int32_t id = queue.front();
        queue.pop_front();
        farthest = std::max(farthest, distance[id]);
        for (int32_t next : adjacency.at(id)) {
            if (distance.count(next)) continue;
            distance[next] = distance[id] + 1;
            queue.push_back(next);
        }
    }
    return farthest;
}

// The site with the smallest eccentricity among those not placed yet
// (the lowest id on a tie): the root that makes the flattest tree.
int32_t treeCentre(const std::vector<int32_t>& ids, const Adjacency& adjacency,
                   const std::set<int32_t>& reached) {
    int32_t best = 0;
    int bestEccentricity = -1;
    for (int32_t id : ids) {
        if (reached.count(id)) continue;
        int e = eccentricity(id, adjacency);
        if (bestEccentricity < 0 || e < bestEccentricity) {
            best = id;
            bestEccentricity = e;
        }
    }
    return best;
}

// The children of every site in a tree: its neighbours nearer the root.
typedef std::map<int32_t, std::vector<int32_t>> Children;

void growTree(int32_t id, const Adjacency& adjacency, std::set<int32_t>& reached,
              Children& children) {
    reached.insert(id);
    children[id];
    for (int32_t next : adjacency.at(id)) {
        if (reached.count(next)) continue;
        children[id].push_back(next);
        growTree(next, adjacency, reached, children);
    }
}

// The sum of the pulls of the sites in the tree below id.
int subtreePull(int32_t id, const Children& children, const std::map<int32_t, int>& pull) {
    auto own = pull.find(id);
    int sum = own == pull.end() ? 0 : own->second;
    for (int32_t child : children.at(id)) sum += subtreePull(child, children, pull);
    return sum;
}

// Places the tree below id and returns id's column: a leaf takes the next
// free column, a parent the middle of its first and last child.
double placeTree(int32_t id, int level, const Children& children, ContinentLayout& layout) {
    layout.levels = std::max(layout.levels, level + 1);
    std::vector<double> columns;
    for (int32_t child : children.at(id))
        columns.push_back(placeTree(child, level + 1, children, layout));
    double column = columns.empty() ? layout.columns++ : (columns.front() + columns.back()) / 2;
    layout.places[id] = {column, level};
    return column;
}

// The continent's sites as trees side by side (one tree for the built-in
// links, more if a continent's links ever left a site unreached). pull
// is -1 for a site with a bridge to the left, 1 to the right: subtrees
// are ordered by their pull, by ascending id among equals, so that
// bridges leave their continent on the side they go to.
ContinentLayout layoutContinent(int digit, const std::vector<int32_t>& ids,
                                const std::map<int32_t, int>& pull) {
    Adjacency adjacency = continentAdjacency(digit, ids);
    ContinentLayout layout;
    std::set<int32_t> reached;
    while (reached.size() < ids.size()) {
        int32_t root = treeCentre(ids, adjacency, reached);
        Children children;
        growTree(root, adjacency, reached, children);
        for (auto& entry : children)
            std::stable_sort(entry.second.begin(), entry.second.end(),
                             [&](int32_t a, int32_t b) {
                                 return subtreePull(a, children, pull) <
                                        subtreePull(b, children, pull);
                             });
        placeTree(root, 0, children, layout);
    }
    return layout;
}

double frameWidth(const ContinentLayout& layout) {
    return 2 * framePad + nodeW + (layout.columns - 1) * columnStep;
}

double frameHeight(const ContinentLayout& layout) {
    return titleHeight + 2 * framePad + nodeH + (layout.levels - 1) * levelStep;
}

}  // namespace

// [SECTION] Building the map

namespace {

MapText makeText(const std::string& text, double x, double y, double size, bool bold,
                 MapColor color = ink) {
    return MapText{text, x, y, size, bold, color};
}

MapNode makeNode(int32_t id, const MapPlacement& placement, double x, double y) {
    auto probe = placement.probes.find(id);
    ProbeKind kind = probe == placement.probes.end() ? Basic : probe->second;
    bool available = kind != Basic || !placement.removed.count(id);
    MapNode node;
    node.id = id;
    node.kind = kind;
    node.available = available;
    node.family = available ? probeFamily(kind) : FamilyNotAvailable;
    node.x = x;
    node.y = y;
    node.idLabel = std::to_string(id);
    node.probeLabel = available ? probeCode(kind) : "n/a";
    node.style = familyStyle(node.family);
    return node;
}

// Where placeContinents left room: the top of the second row, the width
// left free before it, and the bottom of the frames.
struct FreeSpace {
    double top, width, bottom;
};

// The frames of the continents, those of a row side by side and both rows
// ending at the same right edge. Returns the free space left of the
// second row.
FreeSpace placeFrames(const std::vector<ContinentLayout>& layouts, std::vector<MapFrame>& frames,
                      double& width) {
    double rowWidth[2] = {0, 0}, rowHeight[2] = {0, 0};
    for (size_t c = 0; c < layouts.size(); c++) {
        int row = continentPlaces[c].row;
        if (rowWidth[row] > 0) rowWidth[row] += frameGap;
        rowWidth[row] += frameWidth(layouts[c]);
        rowHeight[row] = std::max(rowHeight[row], frameHeight(layouts[c]));
    }
    double widest = std::max(rowWidth[0], rowWidth[1]);
    double x[2] = {margin + widest - rowWidth[0], margin + widest - rowWidth[1]};
    double top[2] = {margin, margin + rowHeight[0] + frameGap};
    frames.clear();
    for (size_t c = 0; c < layouts.size(); c++) {
        const ContinentPlace& place = continentPlaces[c];
        MapFrame frame;
        frame.name = place.name;
        frame.x = x[place.row];
        frame.y = top[place.row];
        frame.w = frameWidth(layouts[c]);
        frame.h = frameHeight(layouts[c]);
        frame.title = makeText(place.name, frame.x + framePad, frame.y + 16, titleSize, true);
        frames.push_back(frame);
        x[place.row] += frame.w + frameGap;
    }
    width = 2 * margin + widest;
    return {top[1], widest - rowWidth[1] - frameGap, top[1] + rowHeight[1]};
}

// Which way each bridge leaves its continent: -1 to the left, 1 to the
// right, 0 when the other continent lies about straight above or below.
std::map<int32_t, int> bridgePulls(const std::vector<MapFrame>& frames) {
    std::map<int, const MapFrame*> frameOf;
    for (size_t c = 0; c < frames.size(); c++) frameOf[continentPlaces[c].digit] = &frames[c];
    std::map<int32_t, int> pull;
    for (const SiteLink& link : builtinLinks()) {
        if (link.a / 100 == link.b / 100) continue;
        const MapFrame* a = frameOf.at(link.a / 100);
        const MapFrame* b = frameOf.at(link.b / 100);
        double dx = (b->x + b->w / 2) - (a->x + a->w / 2);
        int side = dx > a->w / 4 ? 1 : dx < -a->w / 4 ? -1 : 0;
        pull[link.a] += side;
        pull[link.b] -= side;
    }
    return pull;
}

// Frames and nodes of every continent. The frames' sizes do not depend on
// the order of subtrees, so the first layout gives where the bridges go
// and the second orders the subtrees by it.
FreeSpace placeContinents(SiteMap& map, const MapPlacement& placement) {
    SiteTable table = builtinSites();
    std::vector<std::vector<int32_t>> ids;
    std::vector<ContinentLayout> layouts;
    for (const ContinentPlace& place : continentPlaces) {
        ids.emplace_back();
        for (const Site& site : table)
            if (site.id / 100 == place.digit) ids.back().push_back(site.id);
        layouts.push_back(layoutContinent(place.digit, ids.back(), {}));
    }
    FreeSpace free = placeFrames(layouts, map.continents, map.width);
    std::map<int32_t, int> pull = bridgePulls(map.continents);
    for (size_t c = 0; c < layouts.size(); c++) {
        layouts[c] = layoutContinent(continentPlaces[c].digit, ids[c], pull);
        const MapFrame& frame = map.continents[c];
        for (int32_t id : ids[c]) {
            const TreePlace& p = layouts[c].places.at(id);
            map.nodes.push_back(makeNode(id, placement,
                                         frame.x + framePad + nodeW / 2 + p.column * columnStep,
                                         frame.y + titleHeight + framePad + nodeH / 2 +
                                             p.level * levelStep));
        }
    }
    std::sort(map.nodes.begin(), map.nodes.end(),
              [](const MapNode& a, const MapNode& b) { return a.id < b.id; });
    return free;
}

// One line per built-in link whose two sites are available.
void placeLinks(SiteMap& map) {
    std::map<int32_t, size_t> position;
    for (size_t i = 0; i < map.nodes.size(); i++) position[map.nodes[i].id] = i;
    for (const SiteLink& link : builtinLinks()) {
        auto a = position.find(link.a), b = position.find(link.b);
        if (a == position.end() || b == position.end()) continue;
        if (!map.nodes[a->second].available || !map.nodes[b->second].available) continue;
        map.links.push_back({a->second, b->second, link.a / 100 != link.b / 100});
    }
}

// Words joined by ", " into lines of at most width, the first starting
// with head.
std::vector<std::string> wrapList(const std::string& head, const std::vector<std::string>& words,
                                  double width) {
    size_t room = static_cast<size_t>(width / (charWidth * textSize));
    std::vector<std::string> lines = {head};
    for (size_t i = 0; i < words.size(); i++) {
        std::string word = words[i] + (i + 1 < words.size() ? "," : "");
        if (lines.back().size() + 1 + word.size() > room && lines.back().size() > 2)
            lines.push_back("  " + word);
        else
            lines.back() += " " + word;
    }
    return lines;
}

// The legend and the summary lines in a block of the given width whose
// top left corner is x, y. Returns the bottom of the block.
double placeSummary(SiteMap& map, const MapSummary& summary, double x, double y, double width) {
    int columns = std::max(1, static_cast<int>(width / legendColumn));
    for (int f = 0; f < mapFamilyCount; f++) {
        MapFamily family = static_cast<MapFamily>(f);
        double sx = x + (f % columns) * legendColumn;
        double sy = y + (f / columns) * (swatchSize + 8);
        map.legend.push_back({family, sx, sy, swatchSize, familyStyle(family),
                              makeText(familyName(family), sx + swatchSize + 6, sy + 11,
                                       textSize, false)});
    }
    int legendRows = (mapFamilyCount + columns - 1) / columns;
    double baseline = y + legendRows * (swatchSize + 8) + lineStep;
    const OutputTotals& t = summary.totals;
    std::vector<std::string> texts = {
        "Miranium: " + std::to_string(t.miranium) + "    Revenue: " + std::to_string(t.revenue) +
            "    Storage: " + std::to_string(t.storage),
        "Score: " + summary.score,
    };
    if (!summary.weights.empty()) texts.push_back("Weights: " + summary.weights);
    std::string head = "Ores (" + std::to_string(summary.ores.size()) + "/" +
                       std::to_string(summary.oreTotal) + "):";
    for (const std::string& line : wrapList(head, summary.ores, width)) texts.push_back(line);
    for (size_t i = 0; i < texts.size(); i++) {
        map.lines.push_back(makeText(texts[i], x, baseline, textSize, i < 2));
        baseline += lineStep;
    }
    return baseline - lineStep + 6;
}

}  // namespace

SiteMap buildSiteMap(const MapPlacement& placement, const MapSummary& summary) {
    SiteMap map;
    map.nodeWidth = nodeW;
    map.nodeHeight = nodeH;
    map.nodeCorner = nodeCorner;
    map.idSize = 11;
    map.probeSize = 10;
    map.idBaseline = -2;
    map.probeBaseline = 11;
    map.background = {255, 255, 255};
    map.linkColor = {110, 110, 110};
    map.bridgeColor = {60, 60, 60};
    map.frameBorder = {200, 200, 200};
    FreeSpace free = placeContinents(map, placement);
    placeLinks(map);
    // The legend and summary fill the space left of the second row when
    // it is wide enough, and go below the continents otherwise.
    const double summaryWidth = 340;
    double bottom = free.bottom;
    if (free.width >= summaryWidth) {
        bottom = std::max(bottom, placeSummary(map, summary, margin, free.top + 4, free.width));
    } else {
        bottom = placeSummary(map, summary, margin, bottom + frameGap, map.width - 2 * margin);
    }
    map.height = bottom + margin;
    return map;
}

// [SECTION] From the program's state

MapPlacement placementOfSetup(const Setup& setup) {
    MapPlacement placement;
    for (size_t i = 0; i < sites.size(); i++)
        if (setup[i] != Basic) placement.probes[sites[i].id] = setup[i];
    for (const Site& site : builtinSites())
        if (siteIndex(site.id) < 0) placement.removed.insert(site.id);
    return placement;
}

std::string weightsText(double storage, double revenue, double production) {
    char text[160];
    std::snprintf(text, sizeof text, "storage %g, revenue %g, production %g", storage, revenue,
                  production);
    return text;
}

MapSummary summaryOfSetup(const Setup& setup, const std::string& score) {
    MapSummary summary;
    summary.totals = outputTotals(setup);
    summary.score = score;
    summary.weights = weightsText(settings.storageWeight, settings.revenueWeight,
                                  settings.productionWeight);
    summary.ores = minedOres(setup);
    summary.oreTotal = oreNames.size();
    return summary;
}

// The map of a placement as data (layout, labels, colours, links, the
// lines below), and the same map as SVG read back by libxml2.
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "links.h"
#include "map.h"
#include "mapsvg.h"
#include "svgread.h"
#include "test_support.h"

namespace {

// Links as pairs of site ids with the smaller id first, so that a link found from either end is
// the same entry.
typedef std::set<std::pair<int32_t, int32_t>> LinkSet;

std::pair<int32_t, int32_t> ordered(int32_t a, int32_t b) {
    return {std::min(a, b), std::max(a, b)};
}

// The links of the current site table, as buildLinks made them.
LinkSet networkLinks() {
    // The neighbors are positions in sites, not ids, so they are translated. A link listed by both
    // of its sites enters the set once.
    LinkSet links;
    for (const Site& site : sites)
        for (uint16_t n : site.neighbors) links.insert(ordered(site.id, sites[n].id));
    return links;
}

// The ends of a MapLink are positions in map.nodes. These differ from positions in sites once a
// site is removed, because the map keeps a node for it; ids make the two sets comparable.
LinkSet mapLinks(const SiteMap& map) {
    LinkSet links;
    for (const MapLink& link : map.links)
        links.insert(ordered(map.nodes[link.a].id, map.nodes[link.b].id));
    return links;
}

// True when the two boxes, each grown by gap/2 on every side, meet.
bool boxesMeet(double ax, double ay, double aw, double ah, double bx, double by, double bw,
               double bh, double gap) {
    // The comparisons are strict, so with gap 0 boxes that just touch do not meet. With gap 4, a
    // box ending at 10 and one starting at 12 do meet, since 12 < 10 + 4.
    return ax < bx + bw + gap && bx < ax + aw + gap && ay < by + bh + gap && by < ay + ah + gap;
}

// The box a text takes at the sizes the layout assumes (0.6 of the font
// size a character, as wide as any character of the sans-serif fonts).
void textBox(const MapText& t, double& x, double& y, double& w, double& h) {
    x = t.x;
    // The text's y is its baseline, so the box starts one font size above it and reaches a quarter
    // of the size below. Five characters at size 10 take a box of 30 by 12.5.
    y = t.y - t.size;
    w = 0.6 * t.size * t.text.size();
    h = t.size * 1.25;
}

// A fixed summary for tests that look at nodes, links or files, so that they need no evaluation of
// a setup.
const MapSummary someSummary = {{100, 200, 6000}, "123456", "storage 1, revenue 2, production 3",
                                {"Aurorite"}, 15};

// The same writer as for a map file, but into memory, so that its text can be parsed or compared
// with what a file holds.
std::string svgOf(const SiteMap& map) {
    std::ostringstream out;
    writeMapSVG(out, map);
    return out.str();
}

}  // namespace

class MapTest : public ProgramStateTest {};

TEST_F(MapTest, EverySiteHasAFixedPlaceAndNothingOverlaps) {
    MapPlacement busy;
    // The remainder spreads probe values from 0 to 20 over the sites; site 101, for example, gets
    // 101 % 21 = 17.
    for (const Site& site : builtinSites()) busy.probes[site.id] = site.id % 21;
    busy.removed = {105, 213, 409};
    SiteMap empty = buildSiteMap({}, someSummary);
    SiteMap full = buildSiteMap(busy, someSummary);
    // Fatal checks, because the loops below use one index for both maps and for the site table.
    ASSERT_EQ(empty.nodes.size(), 104u);
    ASSERT_EQ(full.nodes.size(), 104u);
    SiteTable table = builtinSites();
    for (size_t i = 0; i < table.size(); i++) {
        EXPECT_EQ(empty.nodes[i].id, table[i].id) << "nodes by ascending id";
        EXPECT_EQ(empty.nodes[i].x, full.nodes[i].x) << "placement does not move site " << table[i].id;
        EXPECT_EQ(empty.nodes[i].y, full.nodes[i].y);
    }
    // A node's x and y are its centre, so half of these sizes is taken off or added to reach its
    // edges.
    const double w = empty.nodeWidth, h = empty.nodeHeight;
    for (size_t i = 0; i < empty.nodes.size(); i++) {
        const MapNode& a = empty.nodes[i];
        // Inside its own continent's frame, below the name.
        static const char* const continents[] = {"", "Primordia", "Noctilum", "Oblivia",
                                                 "Sylvalum", "Cauldros"};
        // The hundreds of the id select the continent: 214 / 100 = 2 is Noctilum. Slot 0 of the
        // names is only a filler, as ids start at 101.
        auto own = std::find_if(empty.continents.begin(), empty.continents.end(),
                                [&](const MapFrame& f) { return f.name == continents[a.id / 100]; });
        ASSERT_NE(own, empty.continents.end());
        const MapFrame& frame = *own;
        // The upper bound is the baseline of the frame's title and not the frame's edge, so a node
        // cannot cover the name.
        EXPECT_TRUE(a.x - w / 2 > frame.x && a.x + w / 2 < frame.x + frame.w &&
                    a.y - h / 2 > frame.title.y && a.y + h / 2 < frame.y + frame.h)
            << a.id << " in " << frame.name;
        // Starting at i + 1 tests each pair once and never a node against itself.
        for (size_t j = i + 1; j < empty.nodes.size(); j++) {
            const MapNode& b = empty.nodes[j];
            EXPECT_FALSE(boxesMeet(a.x - w / 2, a.y - h / 2, w, h, b.x - w / 2, b.y - h / 2, w, h, 4))
                << a.id << " and " << b.id;
        }
    }
    std::set<std::string> names;
    for (const MapFrame& f : empty.continents) names.insert(f.name);
    EXPECT_EQ(names, (std::set<std::string>{"Primordia", "Noctilum", "Oblivia", "Sylvalum", "Cauldros"}));
    // Frames, legend and summary lines stay apart and inside the picture.
    std::vector<std::vector<double>> boxes;
    for (const MapFrame& f : full.continents) boxes.push_back({f.x, f.y, f.w, f.h});
    for (const MapLegendEntry& e : full.legend) {
        double x, y, bw, bh;
        textBox(e.label, x, y, bw, bh);
        // The box reaches from the left edge of the entry to the end of its label, so it covers
        // the colour sample and the text together.
        boxes.push_back({e.x, e.y, x + bw - e.x, e.size});
    }
    for (const MapText& t : full.lines) {
        double x, y, bw, bh;
        textBox(t, x, y, bw, bh);
        boxes.push_back({x, y, bw, bh});
    }
    // Frames come first in the list, then legend entries, then summary lines; the numbers in a
    // failure message follow that order.
    for (size_t i = 0; i < boxes.size(); i++) {
        const std::vector<double>& a = boxes[i];
        EXPECT_TRUE(a[0] >= 0 && a[1] >= 0 && a[0] + a[2] <= full.width && a[1] + a[3] <= full.height)
            << "box " << i;
        for (size_t j = i + 1; j < boxes.size(); j++) {
            const std::vector<double>& b = boxes[j];
            EXPECT_FALSE(boxesMeet(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], 0))
                << "boxes " << i << " and " << j;
        }
    }
}

TEST_F(MapTest, LabelsAndColoursFollowTheProbe) {
    struct Case { int32_t site; ProbeKind kind; MapFamily family; const char* code; };
    const Case cases[] = {
        {101, MiningG1, FamilyMining, "M1"},       {102, MiningG10, FamilyMining, "M10"},
        {103, ResearchG1, FamilyResearch, "R1"},   {104, ResearchG6, FamilyResearch, "R6"},
        {201, BoosterG1, FamilyBooster, "B1"},     {202, BoosterG2, FamilyBooster, "B2"},
        {301, Duplicator, FamilyDuplicator, "D"},  {401, Storage, FamilyStorage, "S"},
        {501, Basic, FamilyBasic, "B"},
    };
    MapPlacement placement;
    for (const Case& c : cases)
        if (c.kind != Basic) placement.probes[c.site] = c.kind;
    // Site 502 is both given a probe and listed as removed, to check which of the two wins.
    placement.probes[502] = Storage;
    placement.removed = {105, 502};
    SiteMap map = buildSiteMap(placement, someSummary);
    // Returns a copy and does not check the search, so it may be called only with ids that are on
    // the map.
    auto node = [&map](int32_t id) {
        return *std::find_if(map.nodes.begin(), map.nodes.end(),
                             [id](const MapNode& n) { return n.id == id; });
    };
    for (const Case& c : cases) {
        MapNode n = node(c.site);
        EXPECT_EQ(n.idLabel, std::to_string(c.site));
        EXPECT_EQ(n.probeLabel, c.code) << c.site;
        EXPECT_EQ(n.family, c.family) << c.site;
        EXPECT_TRUE(n.available);
        EXPECT_TRUE(n.style.fill == familyStyle(c.family).fill) << c.site;
        EXPECT_FALSE(n.style.dashed);
    }
    MapNode removed = node(105);
    EXPECT_FALSE(removed.available);
    EXPECT_EQ(removed.family, FamilyNotAvailable);
    EXPECT_EQ(removed.probeLabel, "n/a");
    EXPECT_TRUE(removed.style.dashed);
    EXPECT_TRUE(removed.style.fill == familyStyle(FamilyNotAvailable).fill);
    EXPECT_TRUE(node(502).available) << "a site holding a probe is available";
    // Every family has a colour of its own, and a legend entry.
    std::set<std::vector<int>> fills;
    for (int f = 0; f < mapFamilyCount; f++) {
        MapColor c = familyStyle(static_cast<MapFamily>(f)).fill;
        // Equal colours fall together in the set, so its size reaches the number of families only
        // if no two share a fill.
        fills.insert({c.r, c.g, c.b});
    }
    EXPECT_EQ(fills.size(), static_cast<size_t>(mapFamilyCount));
    ASSERT_EQ(map.legend.size(), static_cast<size_t>(mapFamilyCount));
    for (const MapLegendEntry& e : map.legend) EXPECT_EQ(e.label.text, familyName(e.family));
}

TEST_F(MapTest, OneLinkPerLinkOfTheNetwork) {
    for (std::set<int32_t> removals : std::vector<std::set<int32_t>>{{}, {105}, {101, 301, 415}}) {
        // Restores the full table, so that each set of removals is applied to all 104 sites and
        // not on top of the one before.
        sites = builtinSites();
        for (int32_t id : removals) removeSite(id);
        // Has to follow the removals: neighbors hold positions in sites, and these shift when a
        // site is taken out.
        buildLinks();
        ::Setup setup(sites.size(), Basic);
        MapPlacement placement = placementOfSetup(setup);
        // The setup has slots only for the sites left, so the removed ones must be found by
        // comparing with the built-in table.
        EXPECT_EQ(placement.removed, removals);
        SiteMap map = buildSiteMap(placement, someSummary);
        // The set comparison below would hide a link drawn twice; the equal count rules that out.
        EXPECT_EQ(map.links.size(), networkLinks().size());
        EXPECT_EQ(mapLinks(map), networkLinks());
        for (const MapLink& link : map.links)
            EXPECT_EQ(link.bridge, map.nodes[link.a].id / 100 != map.nodes[link.b].id / 100);
    }
    // The table still lacks three sites from the last round, yet an empty placement gives all 103
    // links: the map is drawn from the built-in network.
    EXPECT_EQ(buildSiteMap({}, someSummary).links.size(), 103u);
}

TEST_F(MapTest, TheLinesBelowSayTotalsScoreWeightsAndOres) {
    buildLinks();
    ::Setup setup(sites.size(), Basic);
    setup[siteIndex(118)] = MiningG5;
    // The score is passed in as text and shown unchanged; it is not worked out from the setup
    // here.
    MapSummary summary = summaryOfSetup(setup, "6276015");
    SiteMap map = buildSiteMap(placementOfSetup(setup), summary);
    std::vector<std::string> texts;
    for (const MapText& t : map.lines) texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Miranium: 16875    Revenue: 27614    Storage: 6000",
                         "Score: 6276015",
                         "Weights: storage 1000, revenue 10, production 1",
                         "Ores (3/15): Aurorite, Dawnstone, White Cometite",
                     }));
    EXPECT_EQ(map.nodes[siteIndex(118)].probeLabel, "M5");

    // All fifteen ores wrap onto lines that stay in the summary's width
    // and name every ore once.
    summary.ores = oreNames;
    map = buildSiteMap({}, summary);
    std::string joined;
    double left = map.lines.front().x, right = 0;
    for (const MapText& t : map.lines) {
        // Collects the line that starts the ore list and its continuation lines, which are
        // indented by two spaces.
        if (t.text.rfind("Ores", 0) == 0 || t.text.rfind("  ", 0) == 0) joined += t.text;
        // Uses the same 0.6 of the font size per character as textBox, and keeps the right end of
        // the widest line.
        right = std::max(right, t.x + 0.6 * t.size * t.text.size());
    }
    // Fifteen names need 14 commas between them, so more than 13 means that no separator was lost
    // where a line wraps.
    EXPECT_GT(std::count(joined.begin(), joined.end(), ','), 13);
    // Equal first and last positions mean at most one occurrence. They are also equal when the
    // name is missing, which is why the next loop checks that it is there.
    for (const std::string& ore : oreNames) EXPECT_EQ(joined.find(ore), joined.rfind(ore)) << ore;
    for (const std::string& ore : oreNames) EXPECT_NE(joined.find(ore), std::string::npos) << ore;
    EXPECT_LT(right - left, map.width);
}

TEST_F(MapTest, TheSvgReadsBackWithOneGroupPerSiteAndOneLinePerLink) {
    MapPlacement placement;
    placement.probes = {{101, MiningG3}, {204, ResearchG2}, {409, Duplicator}, {516, Storage}};
    placement.removed = {105, 301};
    SiteMap map = buildSiteMap(placement, someSummary);
    SvgMap svg = readSvgMap(svgOf(map));
    ASSERT_TRUE(svg.parsed);
    EXPECT_EQ(svg.siteGroups, 104);
    ASSERT_EQ(svg.sites.size(), 104u);
    std::string grey = "#e1e1e1";
    // Ties the text form used below to the real colour. If the style changes, the test stops here
    // and not at each site.
    ASSERT_TRUE(familyStyle(FamilyNotAvailable).fill == (MapColor{0xe1, 0xe1, 0xe1}));
    int removed = 0;
    for (const MapNode& node : map.nodes) {
        const SvgSite& site = svg.sites[node.id];
        // A removed site has an empty code in the probe attribute, while its visible text says
        // n/a.
        std::string code = node.available ? probeCode(node.kind) : "";
        EXPECT_EQ(site.cls, node.available ? "site" : "site removed") << node.id;
        EXPECT_EQ(site.probe, code) << node.id;
        EXPECT_EQ(site.family, familyName(node.family));
        EXPECT_EQ(site.texts, (std::vector<std::string>{std::to_string(node.id),
                                                         node.available ? code : "n/a"}));
        // Works in both directions: removed sites must be grey, and no available site may be.
        EXPECT_EQ(site.fill == grey, !node.available) << node.id;
        removed += !node.available;
    }
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(svg.sites[409].probe, "D");
    // 103 links less the three of 105 and the three of 301.
    ASSERT_EQ(svg.lines.size(), 97u);
    LinkSet lines;
    for (const SvgLine& line : svg.lines) {
        lines.insert(ordered(line.from, line.to));
        EXPECT_EQ(line.cls, line.from / 100 != line.to / 100 ? "link bridge" : "link");
    }
    // Together with the count of 97, this shows that each line of the picture stands for a
    // different link.
    EXPECT_EQ(lines, mapLinks(map));
    std::vector<std::string> texts;
    for (const MapText& t : map.lines) texts.push_back(t.text);
    // The totals line has runs of four blanks, which must come back as they were written and not
    // as one.
    EXPECT_EQ(svg.summary, texts) << "spaces kept";
}

TEST_F(MapTest, SvgEscapesTheTextItShows) {
    MapSummary summary = someSummary;
    // Holds the five characters that XML reserves: less-than, ampersand, double quote,
    // greater-than and apostrophe.
    summary.score = "1 < 2 & \"3\" > 'x'";
    SvgMap svg = readSvgMap(svgOf(buildSiteMap({}, summary)));
    ASSERT_TRUE(svg.parsed);
    // The parser turns the escapes back into characters, so the original text is expected here.
    // Entry 1 is the score line, below the totals.
    EXPECT_EQ(svg.summary.at(1), "Score: 1 < 2 & \"3\" > 'x'");
}

TEST_F(MapTest, MapFileFailuresAreClearMessages) {
    SiteMap map = buildSiteMap({}, someSummary);
    std::string nowhere = ::testing::TempDir() + "no-such-dir/map.svg";
    MapFile file;
    // The folder does not exist, so the failure comes on opening, with the system's reason in the
    // message.
    EXPECT_EQ(failureOf([&] { openMapFile(file, nowhere, "inventory.txt"); }),
              "could not open map file " + nowhere + ": No such file or directory");

    std::string input = tempFile("M1,3\n", ".txt");
    MapFile same;
    // The check must come before the file is opened for writing, which would empty it. The lines
    // below read the input back to show that it kept its content.
    EXPECT_EQ(failureOf([&] { openMapFile(same, input, input); }),
              "could not open map file " + input + ": it is the input file " + input +
                  ", which is left as it is");
    std::ifstream in(input);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "M1,3\n");

    MapFile full;
    // This device opens normally but refuses each write for lack of space, so the failure can show
    // only in writeMapFile, once the buffered text is passed on.
    openMapFile(full, "/dev/full", input);
    EXPECT_EQ(failureOf([&] { writeMapFile(full, map); }), "could not write map file /dev/full");

    std::string good = tempFile("", ".svg");
    MapFile ok;
    openMapFile(ok, good, input);
    writeMapFile(ok, map);
    // The file is read while ok still exists, so writeMapFile itself must have passed all of its
    // text to the system by the time it returns.
    std::ifstream back(good);
    std::string text((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, svgOf(map));
}

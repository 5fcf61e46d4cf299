// The built-in site table, its lookups and the links between sites.
#include <algorithm>
#include <set>
#include <vector>

#include "inventory.h"
#include "links.h"
#include "test_support.h"

// Pins down the built-in site table, the grade rates, the lookup by id and the links that
// buildLinks and addLink store. Neighbours are held as positions in sites, not as ids, so erasing
// a site shifts the positions after it. That is why the link tests change the table first and call
// buildLinks afterwards. The fixture restores an unlinked table for each test built on it.
class SiteTableTest : public ProgramStateTest {};

TEST_F(SiteTableTest, BuiltinTableShape) {
    ASSERT_EQ(sites.size(), 104u);
    // Indexed by id / 100, so slot 0 stays unused; the two range assertions below keep the index
    // within the array.
    int perContinent[6] = {};
    int oneSpot = 0, twoSpots = 0, spots = 0, withOres = 0;
    for (size_t i = 0; i < sites.size(); i++) {
        const Site& s = sites[i];
        if (i > 0) {
            EXPECT_LT(sites[i - 1].id, s.id) << "ascending, unique ids";
        }
        ASSERT_GE(s.id / 100, 1);
        ASSERT_LE(s.id / 100, 5);
        perContinent[s.id / 100]++;
        EXPECT_GT(s.production, 0) << s.id;
        EXPECT_GT(s.revenue, 0) << s.id;
        // The table comes without links; buildLinks fills them in later.
        EXPECT_TRUE(s.neighbors.empty());
        oneSpot += s.sightseeing == 1;
        twoSpots += s.sightseeing == 2;
        spots += s.sightseeing;
        withOres += !s.ores.empty();
        for (uint16_t ore : s.ores) EXPECT_LT(ore, oreNames.size());
    }
    EXPECT_EQ(perContinent[1], 21);
    EXPECT_EQ(perContinent[2], 25);
    EXPECT_EQ(perContinent[3], 22);
    EXPECT_EQ(perContinent[4], 20);
    EXPECT_EQ(perContinent[5], 16);
    EXPECT_EQ(oneSpot, 26);
    EXPECT_EQ(twoSpots, 8);
    // 26 sites with one spot and 8 with two give 26 + 2 * 8 = 42.
    EXPECT_EQ(spots, 42);
    EXPECT_EQ(withOres, 43);
}

TEST_F(SiteTableTest, SampleSitesCarryTheirGradesAndOresInOrder) {
    const Site& s110 = sites[siteIndex(110)];  // C, E, 1 spot
    EXPECT_EQ(s110.production, 250);
    EXPECT_EQ(s110.revenue, 300);
    EXPECT_EQ(s110.sightseeing, 1);
    // Ores keep the order of the table and are not sorted by index, so the comparison is
    // order-sensitive.
    EXPECT_EQ(s110.ores, (std::vector<uint16_t>{1, 0, 14, 5}));
    const Site& s315 = sites[siteIndex(315)];  // A, S, 2 spots
    EXPECT_EQ(s315.production, 500);
    EXPECT_EQ(s315.revenue, 850);
    EXPECT_EQ(s315.sightseeing, 2);
    EXPECT_TRUE(s315.ores.empty());
    const Site& s418 = sites[siteIndex(418)];  // C, C, five ores
    EXPECT_EQ(s418.revenue, 550);
    EXPECT_EQ(s418.ores, (std::vector<uint16_t>{13, 0, 7, 2, 11}));
    const Site& s516 = sites[siteIndex(516)];  // B, E
    EXPECT_EQ(s516.production, 350);
    EXPECT_EQ(s516.revenue, 300);
}

TEST_F(SiteTableTest, OreNamesInIndexOrder) {
    ASSERT_EQ(oreNames.size(), 15u);
    EXPECT_EQ(oreNames[0], "Arc Sand Ore");
    EXPECT_EQ(oreNames[2], "Boiled-Egg Ore");
    EXPECT_EQ(oreNames[7], "Everfreeze Ore");
    EXPECT_EQ(oreNames[14], "White Cometite");
    // Strictly ascending names also rule out duplicates.
    for (size_t i = 1; i < oreNames.size(); i++) EXPECT_LT(oreNames[i - 1], oreNames[i]);
}

TEST(GradeRates, LettersToRates) {
    struct Case { char grade; int32_t production, revenue; };
    // S is a revenue grade only and yields no production. Lower-case letters and other characters
    // give 0 instead of failing.
    const Case cases[] = {
        {'S', 0, 850}, {'A', 500, 750}, {'B', 350, 650}, {'C', 250, 550}, {'D', 0, 450},
        {'E', 0, 300}, {'F', 0, 200},   {'G', 0, 0},     {'a', 0, 0},     {'s', 0, 0},
        {' ', 0, 0},   {'\0', 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(productionRate(c.grade), c.production) << c.grade;
        EXPECT_EQ(revenueRate(c.grade), c.revenue) << c.grade;
    }
}

TEST_F(SiteTableTest, SiteIndexFindsFirstMatchOrMinusOne) {
    EXPECT_EQ(siteIndex(101), 0);
    // The 21 sites of continent 1 take positions 0 to 20.
    EXPECT_EQ(siteIndex(201), 21);
    EXPECT_EQ(siteIndex(516), 103);
    EXPECT_EQ(siteIndex(100), -1);
    EXPECT_EQ(siteIndex(122), -1);
    EXPECT_EQ(siteIndex(0), -1);
    sites.erase(sites.begin());
    EXPECT_EQ(siteIndex(102), 0);
    EXPECT_EQ(siteIndex(101), -1);
    // With 101 gone, sites[0] is 102, so its copy at the end repeats that id.
    sites.push_back(sites[0]);  // a duplicate id: the first one counts
    EXPECT_EQ(siteIndex(102), 0);
    sites.clear();
    EXPECT_EQ(siteIndex(101), -1);
}

class SiteLinksTest : public ProgramStateTest {
protected:
    // The id must be present, since the -1 for an absent one is not checked here. The list is
    // returned as a copy.
    std::vector<uint16_t> neighborsOf(int id) { return sites[siteIndex(id)].neighbors; }
};

TEST_F(SiteLinksTest, FullTableNeighbourLists) {
    buildLinks();
    EXPECT_EQ(neighborsOf(101), (std::vector<uint16_t>{4}));
    // Positions 5, 4 and 42 are sites 106, 105 and 222; the order within the list is checked as
    // well.
    EXPECT_EQ(neighborsOf(103), (std::vector<uint16_t>{5, 4, 42}));
    EXPECT_EQ(neighborsOf(204), (std::vector<uint16_t>{23, 25, 31, 32}));
    EXPECT_EQ(neighborsOf(121), (std::vector<uint16_t>{17, 46}));
    EXPECT_EQ(neighborsOf(105).front(), 0);
    EXPECT_EQ(neighborsOf(502), (std::vector<uint16_t>{88, 90, 82}));
}

TEST_F(SiteLinksTest, LinksAreSymmetricAndBounded) {
    buildLinks();
    size_t ends = 0;
    int crossContinent = 0;
    for (size_t i = 0; i < sites.size(); i++) {
        const Site& s = sites[i];
        EXPECT_GE(s.neighbors.size(), 1u) << s.id;
        EXPECT_LE(s.neighbors.size(), 4u) << s.id;
        // A set drops repeats, so equal sizes mean that no neighbour is listed twice.
        std::set<uint16_t> distinct(s.neighbors.begin(), s.neighbors.end());
        EXPECT_EQ(distinct.size(), s.neighbors.size()) << "no pair twice at " << s.id;
        for (uint16_t j : s.neighbors) {
            ASSERT_LT(j, sites.size());
            EXPECT_NE(j, i);
            const std::vector<uint16_t>& back = sites[j].neighbors;
            // Exactly one entry must lead back, which makes the link symmetric.
            EXPECT_EQ(std::count(back.begin(), back.end(), i), 1) << s.id << "-" << sites[j].id;
            crossContinent += sites[j].id / 100 != s.id / 100;
        }
        ends += s.neighbors.size();
    }
    // Each link is counted from both of its sites, so 103 links give 206 ends; the four links
    // between continents likewise count as 8.
    EXPECT_EQ(ends, 2u * 103u);
    EXPECT_EQ(crossContinent, 2 * 4);
}

TEST_F(SiteLinksTest, RemovedSitesTakeNoPartAndPositionsFollowTheTable) {
    ASSERT_TRUE(removeSite(101));
    buildLinks();
    size_t ends = 0;
    for (const Site& s : sites) ends += s.neighbors.size();
    // 101 has a single link, to 105, so removing it leaves 102 of the 103.
    EXPECT_EQ(ends, 2u * 102u);
    EXPECT_EQ(neighborsOf(105), (std::vector<uint16_t>{1, 7}));  // 103 and 109, moved down

    // Starts again from the full table, as the first removal would otherwise still count.
    sites = builtinSites();
    ASSERT_TRUE(removeSite(105));
    buildLinks();
    // 105 was its only neighbour.
    EXPECT_TRUE(neighborsOf(101).empty());
    EXPECT_EQ(neighborsOf(103), (std::vector<uint16_t>{4, 41}));  // 106 and 222
}

TEST_F(SiteLinksTest, AddLinkWithAnUnknownIdChangesNothing) {
    // The unknown id is tried in second place, in first place and in both, since a half-made link
    // would leave an entry at 101.
    addLink(101, 999);
    addLink(999, 101);
    addLink(999, 998);
    for (const Site& s : sites) EXPECT_TRUE(s.neighbors.empty()) << s.id;
    addLink(101, 516);  // any two present sites may be linked, in both directions
    EXPECT_EQ(neighborsOf(101), (std::vector<uint16_t>{103}));
    EXPECT_EQ(neighborsOf(516), (std::vector<uint16_t>{0}));
    sites.clear();
    addLink(101, 102);  // an empty table is no failure
    EXPECT_TRUE(sites.empty());
}

// links.h - the 103 built-in links between neighbouring sites.
#pragma once

#include <cstdint>
#include <vector>

// The two site ids a link joins.
struct SiteLink {
    int32_t a, b;
};

// The 103 built-in links in the order buildLinks adds them; the last four
// join sites of different continents.
const std::vector<SiteLink>& builtinLinks();

// Links the two sites (each gets the other's position appended to its
// neighbours) when both ids are in the table; otherwise does nothing.
void addLink(int32_t a, int32_t b);

// Adds every built-in link, in table order. Runs once, after the last
// change to the set of sites, since neighbours are stored as positions.
void buildLinks();

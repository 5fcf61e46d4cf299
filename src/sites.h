// sites.h - the site table: the 104 built-in sites, their rates,
// sightseeing spots and ores, and the lookups on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Site {
    int32_t id;           // hundreds digit is the continent
    int32_t production;   // production rate
    int32_t revenue;      // revenue rate
    int32_t sightseeing;  // sightseeing spots
    std::vector<uint16_t> ores;       // indexes into oreNames
    std::vector<uint16_t> neighbors;  // positions in sites, filled by buildLinks
};

typedef std::vector<Site> SiteTable;

// The program-wide site table; a site's position in it is its index in
// setups and neighbour lists.
extern SiteTable sites;
extern const std::vector<std::string> oreNames;

int32_t productionRate(char grade);
int32_t revenueRate(char grade);

// Position of the first site with this id, or -1.
int siteIndex(int32_t id);

// The table as the program starts: 104 sites, no links. Tests use it to
// put the table back.
SiteTable builtinSites();

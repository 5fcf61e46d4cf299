// mapsvg.h - the map of a placement as an SVG file.
#pragma once

#include <ostream>
#include <string>

#include "map.h"

// Writes the map as a standalone SVG document: a <g class="site"> per
// node ("site removed" for a site that is not available) with its box and
// two labels, and a <line class="link"> per link ("link bridge" between
// continents), each naming its sites in data-from and data-to.
void writeMapSVG(std::ostream& out, const SiteMap& map);

#include <fstream>

// The file that --map names, opened before the run so that a path that
// cannot be written ends the program before any work is done.
struct MapFile {
    std::string path;
    std::ofstream out;
};

// Opens (creates or empties) the map file. Throws "could not open map
// file <path>: <reason>", and refuses a path that is the same file as
// input (the inventory or setup file being read), which it leaves as is.
void openMapFile(MapFile& file, const std::string& path, const std::string& input);

// Writes the map into the open file and closes it; throws "could not
// write map file <path>" when the data do not all reach the file.
void writeMapFile(MapFile& file, const SiteMap& map);

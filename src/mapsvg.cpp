// mapsvg.cpp - see mapsvg.h.
#include "mapsvg.h"

#include <boost/filesystem.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace {

// A coordinate in the shortest form that reads back as the same value.
std::string number(double value) {
    // The shortest form of a double takes at most 24 characters, so 32 are enough and the error
    // code needs no check. to_chars writes no terminating null, so the string must end at
    // result.ptr. It also ignores the locale: the decimal separator stays a point, as SVG
    // requires.
    char text[32];
    std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Each channel becomes two hex digits, high half first: {255, 10, 0} gives #ff0a00.
std::string color(MapColor c) {
    static const char* const digits = "0123456789abcdef";
    std::string text = "#";
    for (uint8_t part : {c.r, c.g, c.b}) {
        text += digits[part >> 4];
        text += digits[part & 15];
    }
    return text;
}

// Text with the five characters that XML reserves escaped.
std::string escaped(const std::string& text) {
    std::string out;
    // A single pass over the input, so the ampersand that begins a replacement is not escaped
    // again. Other bytes pass through unchanged, which keeps UTF-8 sequences whole.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Without an anchor, x is where the text starts; with "middle" it is the text's centre. Only the
// text itself is escaped: cls and anchor go out as they are, so pass plain literals.
void writeText(std::ostream& out, const MapText& text, const char* cls,
               const char* anchor = nullptr) {
    out << "<text class=\"" << cls << "\" xml:space=\"preserve\" x=\"" << number(text.x) << "\" y=\""
        << number(text.y) << "\" font-size=\"" << number(text.size) << "\"";
    if (text.bold) out << " font-weight=\"bold\"";
    if (anchor) out << " text-anchor=\"" << anchor << "\"";
    out << " fill=\"" << color(text.color) << "\">" << escaped(text.text) << "</text>\n";
}

// Here x and y are the top left corner, not the centre that a MapNode stores.
void writeBox(std::ostream& out, double x, double y, double w, double h, double corner,
              const MapStyle& style) {
    out << "<rect x=\"" << number(x) << "\" y=\"" << number(y) << "\" width=\"" << number(w)
        << "\" height=\"" << number(h) << "\"";
    if (corner > 0) out << " rx=\"" << number(corner) << "\"";
    out << " fill=\"" << color(style.fill) << "\" stroke=\"" << color(style.border) << "\"";
    if (style.dashed) out << " stroke-dasharray=\"3 2\"";
    out << "/>\n";
}

void writeContinents(std::ostream& out, const SiteMap& map) {
    // The frame is filled with the background colour, so it covers whatever was drawn before it.
    MapStyle frame = {map.background, map.frameBorder, map.frameBorder, false};
    for (const MapFrame& c : map.continents) {
        out << "<g class=\"continent\" data-name=\"" << escaped(c.name) << "\">\n";
        writeBox(out, c.x, c.y, c.w, c.h, 8, frame);
        writeText(out, c.title, "continent-name");
        out << "</g>\n";
    }
}

void writeLinks(std::ostream& out, const SiteMap& map) {
    out << "<g class=\"links\" stroke-width=\"1.5\">\n";
    for (const MapLink& link : map.links) {
        // link.a and link.b are positions in map.nodes, not site ids, and are not range-checked;
        // the ids are written from the nodes found there.
        const MapNode& a = map.nodes[link.a];
        const MapNode& b = map.nodes[link.b];
        out << "<line class=\"" << (link.bridge ? "link bridge" : "link") << "\" data-from=\""
            << a.id << "\" data-to=\"" << b.id << "\" x1=\"" << number(a.x) << "\" y1=\""
            << number(a.y) << "\" x2=\"" << number(b.x) << "\" y2=\"" << number(b.y)
            << "\" stroke=\"" << color(link.bridge ? map.bridgeColor : map.linkColor) << "\"";
        if (link.bridge) out << " stroke-dasharray=\"6 4\"";
        out << "/>\n";
    }
    out << "</g>\n";
}

void writeNodes(std::ostream& out, const SiteMap& map) {
    out << "<g class=\"sites\">\n";
    for (const MapNode& node : map.nodes) {
        // A removed site has kind Basic, so its probe code is left empty here; otherwise it would
        // read like a site that holds a Basic probe.
        out << "<g class=\"" << (node.available ? "site" : "site removed") << "\" data-site=\""
            << node.id << "\" data-probe=\"" << (node.available ? probeCode(node.kind) : "")
            << "\" data-family=\"" << familyName(node.family) << "\">\n";
        // Shifts from the node's centre to the corner writeBox expects: a node 40 wide at x = 100
        // starts at 80.
        writeBox(out, node.x - map.nodeWidth / 2, node.y - map.nodeHeight / 2, map.nodeWidth,
                 map.nodeHeight, map.nodeCorner, node.style);
        writeText(out, {node.idLabel, node.x, node.y + map.idBaseline, map.idSize, true,
                        node.style.text}, "site-id", "middle");
        writeText(out, {node.probeLabel, node.x, node.y + map.probeBaseline, map.probeSize, false,
                        node.style.text}, "probe", "middle");
        out << "</g>\n";
    }
    out << "</g>\n";
}

void writeLegend(std::ostream& out, const SiteMap& map) {
    out << "<g class=\"legend\">\n";
    for (const MapLegendEntry& entry : map.legend) {
        writeBox(out, entry.x, entry.y, entry.size, entry.size, 3, entry.style);
        writeText(out, entry.label, "legend-label");
    }
    out << "</g>\n<g class=\"summary\">\n";
    for (const MapText& line : map.lines) writeText(out, line, "summary-line");
    out << "</g>\n";
}

}  // namespace

void writeMapSVG(std::ostream& out, const SiteMap& map) {
    // The viewBox has the same size as the picture, so one SVG unit is one layout pixel and
    // coordinates are written unscaled.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\""
        << number(map.width) << "\" height=\"" << number(map.height) << "\" viewBox=\"0 0 "
        << number(map.width) << " " << number(map.height)
        << "\" font-family=\"Helvetica, Arial, sans-serif\">\n"
        << "<title>VeinPlot placement</title>\n"
        << "<rect class=\"background\" width=\"100%\" height=\"100%\" fill=\""
        << color(map.background) << "\"/>\n";
    // SVG paints in document order. The filled frames must precede the links or they would hide
    // them, and the nodes must follow because links run from centre to centre and the boxes cover
    // their ends.
    writeContinents(out, map);
    writeLinks(out, map);
    writeNodes(out, map);
    writeLegend(out, map);
    out << "</svg>\n";
}

void openMapFile(MapFile& file, const std::string& path, const std::string& input) {
    boost::system::error_code error;
    // This must run before the open below, which empties the file. It compares the files
    // themselves, so another spelling of the same path is caught too. With an error code, a map
    // file that does not exist yet gives false instead of an exception.
    if (boost::filesystem::equivalent(path, input, error))
        throw std::runtime_error("could not open map file " + path + ": it is the input file " +
                                 input + ", which is left as it is");
    file.path = path;
    // Cleared so that an older error is not reported as the reason; if the open fails without
    // setting errno, the fallback text is used.
    errno = 0;
    file.out.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file.out.is_open()) {
        std::string reason = errno != 0 ? std::strerror(errno) : "cannot be created";
        throw std::runtime_error("could not open map file " + path + ": " + reason);
    }
}

void writeMapFile(MapFile& file, const SiteMap& map) {
    writeMapSVG(file.out, map);
    // Closing flushes what is still buffered, so the check has to come after it. Earlier write
    // errors stay set in the stream, so this one check covers them as well.
    file.out.close();
    if (file.out.fail()) throw std::runtime_error("could not write map file " + file.path);
}

// svgread.h - an SVG map read back with libxml2: its site groups and its
// link lines, as a browser would find them in the document.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <string>
#include <vector>

struct SvgSite {
    int id = 0;
    std::string cls, probe, family, fill;
    std::vector<std::string> texts;  // the labels, in document order
};

struct SvgLine {
    int from = 0, to = 0;
    std::string cls;
};

struct SvgMap {
    bool parsed = false;
    std::string width, height;
    std::map<int, SvgSite> sites;  // by site id
    int siteGroups = 0;            // <g class="site..."> elements, repeated ids included
    std::vector<SvgLine> lines;
    std::vector<std::string> summary;  // texts of the summary lines
};

inline std::string svgAttribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return "";
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

inline std::string svgText(xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    std::string text(value ? reinterpret_cast<const char*>(value) : "");
    xmlFree(value);
    return text;
}

inline bool svgIs(xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

inline void readSvgNode(xmlNode* node, SvgMap& map) {
    for (xmlNode* n = node; n; n = n->next) {
        if (svgIs(n, "g") && svgAttribute(n, "class").rfind("site", 0) == 0 &&
            svgAttribute(n, "class") != "sites") {
            SvgSite site;
            site.id = std::stoi(svgAttribute(n, "data-site"));
            site.cls = svgAttribute(n, "class");
            site.probe = svgAttribute(n, "data-probe");
            site.family = svgAttribute(n, "data-family");
            for (xmlNode* c = n->children; c; c = c->next) {
                if (svgIs(c, "rect")) site.fill = svgAttribute(c, "fill");
                if (svgIs(c, "text")) site.texts.push_back(svgText(c));
            }
            map.sites[site.id] = site;
            map.siteGroups++;
            continue;
        }
        if (svgIs(n, "line")) {
            map.lines.push_back({std::stoi(svgAttribute(n, "data-from")),
                                 std::stoi(svgAttribute(n, "data-to")), svgAttribute(n, "class")});
        }
        if (svgIs(n, "text") && svgAttribute(n, "class") == "summary-line")
            map.summary.push_back(svgText(n));
        readSvgNode(n->children, map);
    }
}

// Parses the document; parsed stays false when libxml2 rejects it or its
// root is not an <svg> element.
inline SvgMap readSvgMap(const std::string& text) {
    SvgMap map;
    xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "map.svg", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return map;
    xmlNode* root = xmlDocGetRootElement(doc);
    if (root && svgIs(root, "svg") && root->ns &&
        xmlStrcmp(root->ns->href, reinterpret_cast<const xmlChar*>("http://www.w3.org/2000/svg")) == 0) {
        map.parsed = true;
        map.width = svgAttribute(root, "width");
        map.height = svgAttribute(root, "height");
        readSvgNode(root->children, map);
    }
    xmlFreeDoc(doc);
    return map;
}

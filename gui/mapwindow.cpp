// mapwindow.cpp - see mapwindow.h.
//
// The picture is drawn in the map's own units, scaled to the window and
// centred in it, so that a window made smaller on a small screen shows
// all of it.
#include "mapwindow.h"

#include "placement.h"
#include "runner.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>

// Turns a run's placement into a picture in a window of its own. showMap fetches the last run and
// builds its map, showSiteMap copies that map into shownMap, and FLTK later calls MapView::draw,
// which reads the global at each repaint; so shownMap must be set before the redraw is requested.
// The drawing helpers take positions in map units together with a View, which carries the scale
// and offset from the window size of the moment. The window is made once and used again for later
// maps.
Fl_Window* mapWindow = nullptr;
SiteMap shownMap;

namespace {

// [SECTION] Drawing

// Where the map's point (0, 0) lands and how many pixels a unit takes.
struct View {
    double x, y, scale;
    // Rounds to the nearest pixel: with x 10 and scale 0.5, map position 25 gives 22.5 and so
    // pixel 23.
    int px(double mx) const { return static_cast<int>(std::lround(x + mx * scale)); }
    int py(double my) const { return static_cast<int>(std::lround(y + my * scale)); }
};

void setColor(MapColor c) {
    fl_color(fl_rgb_color(c.r, c.g, c.b));
}

const double pi = 3.14159265358979323846;

// The corners of a rounded box as vertices, for a polygon or a loop: a
// quarter circle of five points each.
void roundedBoxVertices(const View& v, double x, double y, double w, double h, double r) {
    const double corners[4][3] = {
        {x + w - r, y + r, 0}, {x + r, y + r, 90}, {x + r, y + h - r, 180}, {x + w - r, y + h - r, 270}};
    // The corners run top right, top left, bottom left, bottom right, each arc ending where a
    // straight side begins, so the vertices form one unbroken outline. The sine is subtracted
    // because y grows downward on the screen: the first arc goes from (x + w, y + r) at 0 degrees
    // to (x + w - r, y) at 90.
    for (const auto& c : corners) {
        for (int step = 0; step <= 4; step++) {
            double angle = (c[2] + step * 22.5) * pi / 180;
            fl_vertex(v.x + (c[0] + r * std::cos(angle)) * v.scale,
                      v.y + (c[1] - r * std::sin(angle)) * v.scale);
        }
    }
}

void drawBox(const View& v, double x, double y, double w, double h, double r,
             const MapStyle& style) {
    setColor(style.fill);
    fl_begin_polygon();
    roundedBoxVertices(v, x, y, w, h, r);
    fl_end_polygon();
    setColor(style.border);
    // Set after the colour, since on some platforms FLTK's colour change would drop the line
    // style.
    fl_line_style(style.dashed ? FL_DASH : FL_SOLID, 1);
    fl_begin_loop();
    roundedBoxVertices(v, x, y, w, h, r);
    fl_end_loop();
    fl_line_style(FL_SOLID);
}

// A text at its baseline; centred on x when centred is true.
void drawText(const View& v, const MapText& t, bool centred = false) {
    fl_font(t.bold ? FL_HELVETICA_BOLD : FL_HELVETICA,
            std::max(1, static_cast<int>(std::lround(t.size * v.scale))));
    setColor(t.color);
    int x = v.px(t.x);
    // fl_width measures in the current font, so fl_font has to come first.
    if (centred) x -= static_cast<int>(fl_width(t.text.c_str()) / 2);
    fl_draw(t.text.c_str(), x, v.py(t.y));
}

void drawLinks(const View& v, const SiteMap& map) {
    // At scale 0.2 the width would round from 0.3 to 0; at least one pixel is kept.
    int width = std::max(1, static_cast<int>(std::lround(1.5 * v.scale)));
    for (const MapLink& link : map.links) {
        const MapNode& a = map.nodes[link.a];
        const MapNode& b = map.nodes[link.b];
        setColor(link.bridge ? map.bridgeColor : map.linkColor);
        fl_line_style(link.bridge ? FL_DASH : FL_SOLID, width);
        fl_line(v.px(a.x), v.py(a.y), v.px(b.x), v.py(b.y));
    }
    // The line style is shared drawing state, so it is put back for whatever is drawn next.
    fl_line_style(FL_SOLID);
}

void drawNodes(const View& v, const SiteMap& map) {
    for (const MapNode& n : map.nodes) {
        drawBox(v, n.x - map.nodeWidth / 2, n.y - map.nodeHeight / 2, map.nodeWidth,
                map.nodeHeight, map.nodeCorner, n.style);
        drawText(v, {n.idLabel, n.x, n.y + map.idBaseline, map.idSize, true, n.style.text}, true);
        drawText(v, {n.probeLabel, n.x, n.y + map.probeBaseline, map.probeSize, false,
                     n.style.text}, true);
    }
}

void drawMap(const View& v, const SiteMap& map) {
    MapStyle frame = {map.background, map.frameBorder, map.frameBorder, false};
    for (const MapFrame& c : map.continents) {
        drawBox(v, c.x, c.y, c.w, c.h, 8, frame);
        drawText(v, c.title);
    }
    // Links go over the filled continent frames but under the nodes, whose boxes cover the line
    // ends.
    drawLinks(v, map);
    drawNodes(v, map);
    for (const MapLegendEntry& e : map.legend) {
        drawBox(v, e.x, e.y, e.size, e.size, 3, e.style);
        drawText(v, e.label);
    }
    for (const MapText& line : map.lines) drawText(v, line);
}

// The widget that shows shownMap, filling the map window.
class MapView : public Fl_Widget {
public:
    MapView(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
    void draw() override {
        setColor(shownMap.background);
        fl_rectf(x(), y(), w(), h());
        if (shownMap.width <= 0 || shownMap.height <= 0) return;
        // The smaller ratio lets both sides fit. A map of 800 by 400 in a 400 by 400 window gets
        // scale 0.5 and is moved down by 100.
        double scale = std::min(w() / shownMap.width, h() / shownMap.height);
        View v = {x() + (w() - shownMap.width * scale) / 2, y() + (h() - shownMap.height * scale) / 2,
                  scale};
        fl_push_clip(x(), y(), w(), h());
        drawMap(v, shownMap);
        fl_pop_clip();
    }
};

// [SECTION] The window

void buildMapWindow(const SiteMap& map) {
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    double scale = std::min({1.0, (sw - 40) / map.width, (sh - 60) / map.height});
    int w = static_cast<int>(map.width * scale), h = static_cast<int>(map.height * scale);
    // With no current group the new window stays a top-level one instead of becoming a child of a
    // group being built.
    Fl_Group* current = Fl_Group::current();
    Fl_Group::current(nullptr);
    mapWindow = new Fl_Double_Window(w, h, "Map");
    MapView* view = new MapView(0, 0, w, h);
    mapWindow->resizable(view);
    mapWindow->size_range(320, 200);
    mapWindow->end();
    Fl_Group::current(current);
}

}  // namespace

void showSiteMap(const SiteMap& map) {
    // Only the first map decides the window's size; later ones are scaled into the window as it
    // stands.
    shownMap = map;
    if (!mapWindow) buildMapWindow(map);
    mapWindow->show();
    mapWindow->redraw();
}

void showMap(Fl_Widget*, void*) {
    RunPlacement run = lastRunPlacement();
    if (!run.found) {
        appendOutput("Map: " + run.problem);
        return;
    }
    showSiteMap(buildSiteMap(run.placement, run.summary));
}

// mapwindow.h - the "Map" window: the last run's placement drawn from the
// same map data that veinplot --map writes as SVG.
#pragma once

#include "map.h"

class Fl_Widget;
class Fl_Window;

// Null until the first map is shown.
extern Fl_Window* mapWindow;

// The map the window shows.
extern SiteMap shownMap;

// Callback of "Map": shows the last run's placement, the sites that the
// inventory file removes greyed, or says in the output area why there is
// none.
void showMap(Fl_Widget* widget = nullptr, void* data = nullptr);

// Shows map in the map window, making the window the first time: as large
// as the map, or smaller to fit the screen, the map scaled to the window.
void showSiteMap(const SiteMap& map);

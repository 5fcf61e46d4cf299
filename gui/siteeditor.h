// siteeditor.h - the site editor window: one row per site with a check
// button (site available) and, for sites with sightseeing spots, a counter
// of the spots to use.
#pragma once

#include <map>

class Fl_Check_Button;
class Fl_Counter;
class Fl_Widget;
class Fl_Window;

// One site of the editor. The pointers are null until buildSiteEditor
// runs; sightCounter stays null for a site without sightseeing spots.
struct SiteRow {
    int fullSightseeing = 0;
    Fl_Check_Button* keepButton = nullptr;
    Fl_Counter* sightCounter = nullptr;
};

// Every site of the five continents, by ascending site id.
extern std::map<int, SiteRow> siteRows;

extern Fl_Window* siteEditorWindow;

// Builds the hidden editor window with all its rows, at their defaults.
void buildSiteEditor();

// Callback of "Edit Sites": shows the editor as a modal window.
void showSiteEditor(Fl_Widget* widget, void* data);

// Every site back on, every sightseeing counter at its full count.
void resetSiteEditor();

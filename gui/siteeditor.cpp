// siteeditor.cpp - see siteeditor.h.
#include "siteeditor.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Simple_Counter.H>
#include <FL/Fl_Window.H>

#include <string>
#include <vector>

Fl_Window* siteEditorWindow = nullptr;

namespace {

// One continent: its sites, those with one and with two sightseeing
// spots, and where its box stands in the editor.
struct Continent {
    const char* name;
    int firstId;
    int lastId;
    std::vector<int> oneSpot;
    std::vector<int> twoSpots;
    int boxX;
    int boxY;
};

const int boxW = 180;
const int boxH = 650;
const int rowPitch = 26;

const std::vector<Continent>& continents() {
    static const std::vector<Continent> list = {
        {"Primordia", 101, 121, {101, 103, 104, 106, 110, 117}, {}, 4, 32},
        {"Noctilum", 201, 225, {213, 216, 220, 222, 223, 225}, {214, 221}, 192, 26},
        {"Oblivia", 301, 322, {306, 317, 319}, {313, 315, 318}, 380, 26},
        {"Sylvalum", 401, 420, {404, 408, 410, 413, 419}, {414}, 568, 26},
        {"Cauldros", 501, 516, {502, 503, 506, 507, 508, 514}, {505, 513}, 756, 26},
    };
    return list;
}

// The table of sites with their full sightseeing counts, built before
// the entry point runs.
std::map<int, SiteRow> makeSiteRows() {
    std::map<int, SiteRow> rows;
    for (const Continent& continent : continents()) {
        for (int id = continent.firstId; id <= continent.lastId; ++id) rows[id];
        for (int id : continent.oneSpot) rows[id].fullSightseeing = 1;
        for (int id : continent.twoSpots) rows[id].fullSightseeing = 2;
    }
    return rows;
}

// The widgets of one site, on row k of its continent's box.
void buildSiteRow(int id, SiteRow& row, int boxX, int boxY, int k) {
    int y = boxY + 4 + rowPitch * k;
    row.keepButton = new Fl_Check_Button(boxX + 4, y, 50, 18);
    row.keepButton->copy_label(std::to_string(id).c_str());
    if (row.fullSightseeing <= 0) return;
    row.sightCounter = new Fl_Simple_Counter(boxX + 114, y, 60, 18, "Sight.:");
    row.sightCounter->bounds(0, row.fullSightseeing);
    row.sightCounter->step(1);
    row.sightCounter->align(FL_ALIGN_LEFT);
}

// One continent's box with a row for each of its sites.
void buildContinent(const Continent& continent) {
    Fl_Group* box = new Fl_Group(continent.boxX, continent.boxY, boxW, boxH,
                                 continent.name);
    box->box(FL_DOWN_BOX);
    box->begin();
    for (int id = continent.firstId; id <= continent.lastId; ++id) {
        buildSiteRow(id, siteRows.at(id), continent.boxX, continent.boxY,
                     id - continent.firstId);
    }
    box->end();
}

}  // namespace

std::map<int, SiteRow> siteRows = makeSiteRows();

void buildSiteEditor() {
    Fl_Group::current(nullptr);
    siteEditorWindow = new Fl_Window(940, 690, "Edit Sites");
    for (const Continent& continent : continents()) buildContinent(continent);
    siteEditorWindow->end();
    resetSiteEditor();
}

void showSiteEditor(Fl_Widget*, void*) {
    siteEditorWindow->set_modal();
    siteEditorWindow->show();
}

void resetSiteEditor() {
    for (auto& entry : siteRows) {
        SiteRow& row = entry.second;
        row.keepButton->value(1);
        if (row.sightCounter != nullptr) row.sightCounter->value(row.fullSightseeing);
    }
}

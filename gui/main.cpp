// main.cpp - entry point of veinplot-gui.
#include "inventoryfile.h"
#include "mainwindow.h"
#include "siteeditor.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

// Builds both windows, shows the main one (FLTK's standard switches apply),
// fills it from the inventory file and runs the event loop.
int main(int argc, char** argv) {
    buildMainWindow();
    buildSiteEditor();
    mainWindow->show(argc, argv);
    loadInventory();
    return Fl::run();
}

#pragma once
// The two menus of ZEPHOR: the shell menu, shown while no child window is active, and the child
// menu with its tool bar and accelerators, of which every child window makes its own instance.
#include "zephor/platform/gui/commands.h"

namespace zephor::gui {

const MenuSpec& shellMenuSpec();  // ZPH2SHELLMENU
const MenuSpec& childMenuSpec();  // ZPH2CHILDMENU with ZPH2CHILDMENU_ACCELERATOR

// Command numbers of the child menu that windows disable by number.
namespace childcmd {
inline constexpr int NEWEVENT = 28891, BROWSEEVENTS = 28892, KELOEXPORT = 28893, IMPORTDATA = 28894,
                     PRINTREPORT = 28895, NEWBUTTON = 28897, EDITBUTTON = 28898, DELETEBUTTON = 28899,
                     PRINTBUTTON = 28900, VIEWPACKAGE = 28902, SORTBUTTON = 28903, FILTERBUTTON = 28904,
                     EDITFIND = 28905, EXPORTEVENT = 28906, CUT = 28908, COPY = 28909, PASTE = 28910,
                     GOTOP = 28912, SKIPPREVIOUS = 28913, SKIPNEXT = 28914, GOBOTTOM = 28915,
                     WINDOWCASCADE = 28917, WINDOWTILE = 28918, HELPINDEX = 28920, HELPCONTENTS = 28921,
                     HELPUSINGHELP = 28922, ABOUTDIALOG = 28924;
}

namespace shellcmd {
inline constexpr int NEWEVENT = 22626, BROWSEEVENTS = 22627, KELOEXPORT = 22628, IMPORTDATA = 22629,
                     PRINTREPORT = 22630, REINDEX = 22632, SETDBFDIR = 22633, SETIODIR = 22634,
                     WINDOWCASCADE = 22636, WINDOWTILE = 22637, HELPINDEX = 22639, HELPCONTENTS = 22640,
                     HELPUSINGHELP = 22641, ABOUTDIALOG = 22643;
}

}  // namespace zephor::gui

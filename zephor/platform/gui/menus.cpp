/*
 * Describes the shell menu and the child menu as constant tables; nothing here builds a widget or
 * runs a command. The items of a menu stand in one flat list, in which a Popup entry opens a menu
 * and the next EndPopup closes it. The tool bar, accelerator and disabled lists refer to items by
 * command number. The same numbers are written out again as constants in menus.h, so a number
 * changed here must be changed there too.
 */
#include "zephor/platform/gui/menus.h"

#include <array>

namespace zephor::gui {
namespace {

using E = MenuEntry;

// The fields are the entry kind, the number, the caption and the command name. Names are not
// unique: the Events popup carries the same one as its Browse Events item, so only the number
// tells entries apart. The separator in Help has no number, but the numbering skips one for it,
// from 22641 to 22643.
constexpr MenuItemSpec kShellItems[] = {
    {E::Popup, 22625, "&Events", "BROWSEEVENTS"},
    {E::Item, 22626, "&New Event", "NEWEVENT"},
    {E::Item, 22627, "&Browse Events", "BROWSEEVENTS"},
    {E::Item, 22628, "&Copy Event to KELO file", "KELOEXPORT"},
    {E::Item, 22629, "&Load Event", "IMPORTDATA"},
    {E::Item, 22630, "&Print Event", "PRINTREPORT"},
    {E::EndPopup},
    {E::Popup, 22631, "&System", "_SYSTEM"},
    {E::Item, 22632, "&RunReindex", "REINDEX"},
    {E::Item, 22633, "&Set Database Directory", "SETDBFDIR"},
    {E::Item, 22634, "Set Default &Input/Output Directory", "SETIODIR"},
    {E::EndPopup},
    {E::Popup, 22635, "&Window", "_WINDOW"},
    {E::Item, 22636, "&Cascade", "WINDOWCASCADE"},
    {E::Item, 22637, "&Tile", "WINDOWTILE"},
    {E::WindowList},
    {E::EndPopup},
    {E::Popup, 22638, "&Help", "_HELP"},
    {E::Item, 22639, "&Index", "HELPINDEX"},
    {E::Item, 22640, "&Contents", "HELPCONTENTS"},
    {E::Item, 22641, "&Using Help", "HELPUSINGHELP"},
    {E::Separator},
    {E::Item, 22643, "&About", "ABOUTDIALOG"},
    {E::EndPopup},
};

// Commands shared with the shell menu keep their name but have another number: NEWEVENT is 28891
// here and 22626 there. The Edit items add a longer description, a picture number and a short
// text. The picture number is one that toolBarPicture knows, such as 100 for drawNew; an unknown
// one would give an empty icon. A key after the tab in a caption is text that repeats the entry in
// kChildAccelerators, so the two must be changed together.
constexpr MenuItemSpec kChildItems[] = {
    {E::Popup, 28890, "&Events", "BROWSEEVENTS"},
    {E::Item, 28891, "&New Event", "NEWEVENT"},
    {E::Item, 28892, "&Browse Events", "BROWSEEVENTS"},
    {E::Item, 28893, "&Copy Event to KELO file", "KELOEXPORT"},
    {E::Item, 28894, "&Load Event", "IMPORTDATA"},
    {E::Item, 28895, "&Print Event", "PRINTREPORT"},
    {E::EndPopup},
    {E::Popup, 28896, "&Edit", "EDIT", "Edit information"},
    {E::Item, 28897, "Ne&w Record", "NEWBUTTON", "Add a new Record", 100, "New record"},
    {E::Item, 28898, "Ed&it Record", "EDITBUTTON", "Edit the selected Record", 2, "Edit record"},
    {E::Item, 28899, "&Delete Record", "DELETEBUTTON", "Delete the selected Record", 121, "Delete record"},
    {E::Item, 28900, "Prin&t", "PRINTBUTTON", "Print", 5, "Print"},
    {E::Separator},
    {E::Item, 28902, "&View Package", "VIEWPACKAGE", "View the connected Packages", 82, "View Packages"},
    {E::Item, 28903, "Sort", "SORTBUTTON", "Sort this table", 38, "Sort"},
    {E::Item, 28904, "Filter", "FILTERBUTTON", "Filter for this table", 88, "Filter"},
    {E::Item, 28905, "&Find\tAlt+F3", "EDITFIND", "Find a specific record", 126, "Find"},
    {E::Item, 28906, "&Copy Event", "EXPORTEVENT", "Export Event to an KELO file", 111, "Copy Event to an KELO file"},
    {E::Separator},
    {E::Item, 28908, "C&ut\tCtrl+X", "CUT", "Cut to clipboard", 101, "Cut"},
    {E::Item, 28909, "&Copy\tCtrl+C", "COPY", "Copy to clipboard", 31, "Copy"},
    {E::Item, 28910, "&Paste\tCtrl+V", "PASTE", "Paste from clipboard", 102, "Paste"},
    {E::Separator},
    {E::Item, 28912, "G&o To Top\tCtrl+Home", "GOTOP", "Go to first record", 129, "Go Top"},
    {E::Item, 28913, "Pre&vious", "SKIPPREVIOUS", "Go to previous record", 127, "Previous Record"},
    {E::Item, 28914, "&Next", "SKIPNEXT", "Go to next record", 128, "Next Record"},
    {E::Item, 28915, "Go To &Bottom\tCtrl+End", "GOBOTTOM", "Go to last record", 130, "Go Bottom"},
    {E::EndPopup},
    {E::Popup, 28916, "&Window", "_WINDOW"},
    {E::Item, 28917, "&Cascade", "WINDOWCASCADE"},
    {E::Item, 28918, "&Tile", "WINDOWTILE"},
    {E::WindowList},
    {E::EndPopup},
    {E::Popup, 28919, "&Help", "_HELP"},
    {E::Item, 28920, "&Index", "HELPINDEX"},
    {E::Item, 28921, "&Contents", "HELPCONTENTS"},
    {E::Item, 28922, "&Using Help", "HELPUSINGHELP"},
    {E::Separator},
    {E::Item, 28924, "&About", "ABOUTDIALOG"},
    {E::EndPopup},
};

// Two separators lead the bar, as in the tool-bar resource.
constexpr int kChildToolBar[] = {0,     0,     28897, 28898, 28899, 28900, 0,     28902, 28903, 28904, 28905,
                                 28906, 0,     28908, 28909, 28910, 0,     28912, 28913, 28914, 28915};

// Each key is tied to the number of an item above. Previous and Next have no key here.
constexpr AcceleratorSpec kChildAccelerators[] = {
    {"Alt+F3", 28905}, {"Ctrl+X", 28908}, {"Ctrl+C", 28909}, {"Ctrl+V", 28910}, {"Ctrl+Home", 28912}, {"Ctrl+End", 28915},
};

// "&Load Event" is never offered in the child menu.
constexpr int kChildDisabled[] = {28894};

// The shell menu has no tool bar, accelerators or disabled items, so its own Load Event, 22629, is
// not listed as disabled.
const MenuSpec kShellMenu{"ZPH2SHELLMENU", kShellItems, {}, {}, {}};
// The tool bar and disabled lists are both plain int arrays, so only their position in this
// initialiser tells them apart.
const MenuSpec kChildMenu{"ZPH2CHILDMENU", kChildItems, kChildToolBar, kChildAccelerators, kChildDisabled};

}  // namespace

const MenuSpec& shellMenuSpec() { return kShellMenu; }
const MenuSpec& childMenuSpec() { return kChildMenu; }

}  // namespace zephor::gui

#pragma once
// The layouts of the package windows, their four tab pages and the package browser, as control
// tables, with what the pages do with their controls: which code table fills each list, which
// item names switch which control, and which control governs which others. The windows and pages
// are built from these tables; no page places or names a control in code.
#include "zephor/platform/gui/form.h"

#include <span>
#include <string_view>

namespace zephor::packages {

enum class WindowMode { Edit, New };

// A list of a page and the code table that fills it.
struct ListSpec {
    std::string_view control;    // "EV1710COMBOBOX"
    std::string_view table;      // code-table class
    bool sorted = false;         // entries in the order of their texts
    bool nuclides = false;       // ISOTOPE: the nuclide name is shown and is the value
};

// An item name that ENABLEIT and DISABLEIT take, and the control it reaches on each page.
struct SwitchSpec {
    std::string_view item;         // "EV1712"
    std::string_view editControl;  // "EV1712"
    std::string_view newControl;   // "CEV1712"
};

// What a governing check box or list does to the controls it governs. Values are put through the
// page's named values; an empty value text sets nothing.
enum class RuleTrigger { Box, List };
struct RuleSpec {
    RuleTrigger trigger = RuleTrigger::Box;
    std::string_view control;                 // the governing check box or list
    std::span<const std::string_view> items;  // governed item names, switched in this order
    // Box ticked, or list code "97"/"98": disable the governed controls and set this value.
    std::string_view offValueEdit, offValueNew;
    // Box unticked, or another code: enable them and set this value.
    std::string_view onValueEdit, onValueNew;
    bool wholeSection = false;         // the box switches the page's fixed group (ENABLEALL)
    std::string_view partnerNewPage;   // the other box of a row, unticked on the new page
    bool tickEnables = false;          // a "Yes" box: ticked switches the governed controls on
};

struct PageSpec {
    std::string_view className;  // "EDITPACKAGE_PAGE1"
    std::string_view tabCaption; // "1700"
    gui::FormSpec form;
    std::span<const ListSpec> lists;
    std::span<const SwitchSpec> switches;
    std::span<const RuleSpec> rules;
    std::span<const std::string_view> sectionItems;  // ENABLEALL / DISABLEALL, item names
    std::span<const std::string_view> rightAligned;  // entries shown right-aligned
};

// Page 1..4 of the edit or new window.
const PageSpec& pageSpec(WindowMode mode, int page);

// The windows and the browser.
const gui::FormSpec& editWindowForm();
const gui::FormSpec& newWindowForm();
const gui::FormSpec& browserForm();
const gui::FormSpec& browserSubForm();

// The control of a page that an item name reaches (ENABLEIT/DISABLEIT); empty when none.
std::string_view switchControl(const PageSpec& page, WindowMode mode, std::string_view item);

// The name of a data control on the given window's page for an item-keyed name: the item
// "EV1711" is "EV1711" on the edit page and "NEV1711" (number) or "CEV1712" (text) on the new one.
std::string_view entryControl(WindowMode mode, std::string_view item);

}  // namespace zephor::packages

/*
 * Describes the seven report pages as rows of data and turns them into dialog forms. pageForm
 * looks a page up in a cache and on a miss calls build, which walks the rows from top to bottom,
 * places labels, values and frames, and names each value through valueControlName, so that the new
 * and the edit page come from the same rows. The order of rows matters, because an item's
 * neighbour can decide whether the two share a line. The rule and section tables are plain data
 * handed to callers, tied to the pages by control and field names.
 */
#include "zephor/events/page_forms.h"

#include <deque>
#include <memory>
#include <map>
#include <vector>

#include "zephor/tables/data_server.h"

namespace zephor::events {
namespace {

using K = ItemKind;

// Labels, captions and lists of each page, in the order the form shows them.
const PageItem kPage1[] = {
    {K::Group, "GROUPBOX1", "", "EVENT IDENTIFICATION", "", false, "", 2},
    {K::Key, "EV1010", "1010 KELO file number:"},
    {K::Key, "EV1011", "1011 KELO ID No:"},
    {K::Group, "GROUPBOX2", "", "", "", false, "", 4},
    {K::Combo, "EV1015", "1015 Reporting State:", "", "ICAOCODE", true},
    {K::Text, "EV1016", "1016 Member State's identifier:"},
    {K::Date, "EV1020", "1020 Date of event:", "(YYYY.MM.DD)"},
    {K::Date, "EV1022", "1022 Date of this report:", "(YYYY.MM.DD)"},
    {K::Group, "GROUPBOX3", "", "", "", false, "", 2},
    {K::Check, "EV1030", "1030 Are there  multiple forms for different packages?", "Yes"},
    {K::Number, "EV1031", "1031 If Yes, How many Forms?", "", "", false, "1031 If Yes, how many forms?"},
};

// A frame's span counts laid-out rows, not items. Seven items belong to the first frame, but the
// lists EV1111, EV1116 and EV1121 share the row of the text box before them, so the span is 4.
const PageItem kPage2[] = {
    {K::Group, "GROUPBOX1", "", "ROUTING, VEHICLE AND CONSIGNMENT DETAILS", "", false, "", 4},
    {K::Text, "EV1110", "1110 Location of event:"},
    {K::Combo, "EV1111", "1111:", "", "ICAOCODE", true},
    {K::Text, "EV1115", "1115 Shipment route, start:"},
    {K::Combo, "EV1116", "1116:", "", "ICAOCODE", true},
    {K::Text, "EV1120", "1120 Shipment route, destination:"},
    {K::Combo, "EV1121", "1121:", "", "ICAOCODE", true},
    {K::Combo, "EV1130", "1130 Carriage:", "", "CARRIAGE", true},
    {K::Group, "GROUPBOX2", "", "", "", false, "", 5},
    {K::Combo, "EV1140", "1140 Exclusive use (full load):", "", "YESNO"},
    {K::Combo, "EV1141", "1141 Operational controls required:", "", "YESNO"},
    {K::Combo, "EV1142", "1142 Special arrangement:", "", "YESNO"},
    {K::Number, "EV1150", "1150 No. of package types involved:"},
    {K::Number, "EV1151", "1151 No. of packages in consignment:"},
};

// OP_MEMO1 is hidden and takes no row, so the second frame spans the check box and the button. The
// long label of EV1260 wraps, yet it counts as one row of the span.
const PageItem kPage3[] = {
    {K::Group, "GROUPBOX1", "", "CONSEQUENCES OF EVENT - Radiological consequences", "", false, "", 11},
    {K::Combo, "EV1220", "1220 Increase in surface dose rate?", "", "YESNO"},
    {K::Number, "EV1221", "1221 If Yes, how much? (fraction of A2 x E sign power)  A2:"},
    {K::Number, "EV1222", "E:"},
    {K::Combo, "EV1230", "1230 Release of activity within package?", "", "YESNO"},
    {K::Combo, "EV1231", "1231 External Release of activity?", "", "YESNO"},
    {K::Combo, "EV1240", "1240 Contamination of objects?", "", "YESNO"},
    {K::Combo, "EV1241", "1241 Contamination of land area?", "", "YESNO"},
    {K::Combo, "EV1242", "1242 Contamination of water?", "", "YESNO"},
    {K::Combo, "EV1250", "1250 Radiological consequences to persons:", "", "YESNO"},
    {K::Number, "EV1251", "If Yes: 1251 Max. individual dose (mSv):"},
    {K::Number, "EV1252", "If Yes: 1252 Total No. of persons involved:"},
    {K::Group, "GROUPBOX2", "", "", "", false, "", 2},
    {K::Check, "EV1260",
     "1260 Please provide further details about the radiological consequences of the event. Details available?", "Yes"},
    {K::Button, "DETAIL1BUTTON", "", "View/Edit Details"},
    {K::Hidden, "OP_MEMO1"},
    {K::Group, "GROUPBOX3", "", "Non-Radiological consequences", "", false, "", 4},
    {K::Number, "EV1280", "1280 No. of injured people:"},
    {K::Check, "EV1281", "", "1281 Unknown"},
    {K::Number, "EV1290", "1290 No. of deaths:"},
    {K::Check, "EV1291", "", "1291 Unknown"},
};

const PageItem kPage4[] = {
    {K::Group, "GROUPBOX1", "", "RADIOLOGICAL EMERGENCY OPERATIONS", "", false, "", 3},
    {K::Combo, "EV1310", "1310 Data for this section available?", "", "YESNONA"},
    {K::Number, "EV1320", "1320 Duration in number of days:"},
    {K::Number, "EV1330", "1330 No. of workers involved:"},
    {K::Group, "GROUPBOX2", "", "", "", false, "", 2},
    {K::Check, "EV1360", "1360 Please provide further details. Details available?", "Yes"},
    {K::Button, "DETAIL3BUTTON", "", "View/Edit Details"},
    {K::Hidden, "OP_MEMO3"},
};

// EV1451 follows a list, not a number, so it has a row of its own and counts among the eight. The
// label of EV1410 has 67 characters and wraps, which makes the frame 28 + 7 * 14 + 16 = 142 units
// high.
const PageItem kPage5[] = {
    {K::Group, "GROUPBOX1", "", "DETAILS OF EVENT ", "", false, "", 8},
    {K::Combo, "EV1410", "1410 Phase in transport where the damage to or loss of the package:", "", "PHASE", true},
    {K::Combo, "EV1415", "1415 In transit/terminal, from:", "", "MODES", true},
    {K::Combo, "EV1416", "1416 In transit/terminal, to:", "", "MODES2", true},
    {K::Combo, "EV1420", "1420 Classification of event:", "", "EVCLASS", true},
    {K::Combo, "EV1440", "1440 Primary cause of event:", "", "EVCAUSE", true},
    {K::Combo, "EV1441", "1441 Secondary cause of event:", "", "EVCAUSE2", true},
    {K::Combo, "EV1450", "1450 Severity level:", "", "SEVERITY", true},
    {K::Check, "EV1451", "", "1451 Unknown"},
};

// The three Unknown boxes stand beside their numbers, so the thirteen items fill ten rows, and the
// frame's look-ahead ends with the list.
const PageItem kPage6[] = {
    {K::Group, "GROUPBOX1", "", "LOCAL CONDITIONS (Complete only if there has been release to the environment)", "", false, "",
     13},
    {K::Check, "EV1510", "1510 Information for this section included?", "Yes"},
    {K::Combo, "EV1511", "1511 Terrain:", "", "TERRAIN", true},
    {K::Number, "EV1512", "1512 Depth of water (m):"},
    {K::Check, "EV1513", "", "1513 Unknown"},
    {K::Combo, "EV1520", "1520 Surface condition:", "", "SURFACE", true},
    {K::Combo, "EV1521", "1521 Precipitation:", "", "PRECIP", true},
    {K::Number, "EV1522", "1522 Temperature (C):"},
    {K::Check, "EV1523", "", "1523 Unknown"},
    {K::Number, "EV1530", "1530 Wind speed (km/h):"},
    {K::Check, "EV1531", "", "1531 Unknown"},
    {K::Combo, "EV1535", "1535 Wind, gusting:", "", "YESNO"},
    {K::Combo, "EV1536", "1536 Wind, calm:", "", "YESNO"},
    {K::Combo, "EV1540", "1540 Population density:", "", "POPULATE", true},
};

const PageItem kPage7[] = {
    {K::Group, "GROUPBOX1", "", "NARRATIVE ON EVENT", "", false, "", 7},
    {K::Note, "FIXEDTEXT1",
     "Please include significant details of the event that are not reported in this form, such as damage to property and/or "},
    {K::Note, "FIXEDTEXT2",
     "the environment, accident sequence, description of the accident enfironment, any remedial and/or corrective action"},
    {K::Note, "FIXEDTEXT3",
     "taken, conclusions etc. Use additional paper, if necessary. Provide reference details for published material, if "},
    {K::Note, "FIXEDTEXT4", "appropriate."},
    {K::Check, "EV1610", "1610 Are details available?", "Yes"},
    {K::Button, "DETAIL2BUTTON", "", "View/Edit details", "", false, "View details"},
    {K::Hidden, "OP_MEMO2"},
};

const std::string_view kCaptions[PAGECOUNT] = {"1000", "1100", "1200", "1300", "1400", "1500", "1600"};

// Triggers are the names valueControlName gives to lists and check boxes. These are the same on
// both page kinds, so one table serves both. Unknown boxes turn the rule round: ticking EV1281
// disables EV1280 and sets it to 0, while EV1513 disables EV1512 and leaves its value. CB1415 is
// enabled for code 15 or 16 in EV1410. The target ALL occurs on pages 4 and 6, the two for which
// sectionItems has a list.
const GoverningRule kRules[] = {
    {1, "EV1030CHECKBOX", "", "EV1031"},
    {3, "EV1220COMBOBOX", "90", "EV1221", true, true},
    {3, "EV1250COMBOBOX", "90", "EV1251 EV1252", true, true},
    {3, "EV1260CHECKBOX", "", "Detail1Button"},
    {3, "EV1281CHECKBOX", "", "EV1280", false, true},
    {3, "EV1291CHECKBOX", "", "EV1290", false, true},
    {4, "EV1310COMBOBOX", "90", "ALL", true, true},
    {4, "EV1360CHECKBOX", "", "Detail3Button"},
    {5, "EV1410COMBOBOX", "15 16", "CB1415"},
    {5, "EV1451CHECKBOX", "", "EV1450", false, true, true, true},
    {6, "EV1510CHECKBOX", "", "ALL"},
    {6, "EV1513CHECKBOX", "", "EV1512", false},
    {6, "EV1523CHECKBOX", "", "EV1522", false},
    {6, "EV1531CHECKBOX", "", "EV1530", false},
    {7, "EV1610CHECKBOX", "", "Detail2Button"},
};

// EV1310, which switches this section, is left out: if it were listed, turning the section off
// would also disable the control that turns it on again. The same holds for EV1510 below.
const std::string_view kSection4[] = {"EV1320", "EV1330"};
// Lists and check boxes stand here under their full control names, numbers under their field
// names. On the edit page the two are the same, but on the new page the control for EV1512 is
// NEV1512.
const std::string_view kSection6[] = {"EV1511COMBOBOX", "EV1512", "EV1513CHECKBOX", "EV1520COMBOBOX",
                                      "EV1521COMBOBOX", "EV1522", "EV1523CHECKBOX", "EV1530",
                                      "EV1531CHECKBOX", "EV1535COMBOBOX", "EV1536COMBOBOX", "EV1540COMBOBOX"};

// Layout in dialog units: labels on the left, values on the right, one row per item.
constexpr int kLabelX = 8, kLabelW = 250, kValueX = 262, kRowH = 14, kPageW = 460;
constexpr int kLongLabel = 62;  // characters; longer labels wrap over two rows

// Owns everything the views in spec point to, so it has to live as long as the form is in use.
struct BuiltForm {
    // A deque leaves its elements in place when it grows at the end. A vector would move the
    // strings and leave the views returned by keep dangling.
    std::deque<std::string> strings;
    std::vector<gui::ControlSpec> controls;
    gui::FormSpec spec;
    // For names put together at run time, such as SC_EV1110. Texts from the page tables are
    // literals and need no copy.
    std::string_view keep(std::string s) {
        strings.push_back(std::move(s));
        return strings.back();
    }
};

// The width also places what stands to the right of the value: a number's Unknown box starts at
// 262 + 50 + 12 = 324, a date's format hint at 262 + 60 + 6 = 328.
int valueWidth(const PageItem& item) {
    switch (item.kind) {
    case K::Combo: return 180;
    case K::Text: return 150;
    case K::Date: return 60;
    case K::Number: return 50;
    case K::Key: return 100;
    default: return 120;
    }
}

// An "Unknown" box without a label of its own stands beside the number it belongs to.
bool besidePrevious(std::span<const PageItem> items, size_t i) {
    // Testing i first keeps the first row from looking before the list. EV1281 qualifies behind
    // the number EV1280; EV1451 does not, as it follows a list.
    return i > 0 && items[i].kind == K::Check && items[i].label.empty() && items[i - 1].kind == K::Number;
}

// A place and the state it lies in share a row: the state list with its short label ("1111:")
// stands to the right of the place's text box.
bool stateBesidePlace(std::span<const PageItem> items, size_t i) {
    // The label length tells a state list from other lists: "1111:" has 5 characters. With a label
    // over 6 characters the list takes its own row, even behind a text box.
    return i > 0 && items[i].kind == K::Combo && items[i].label.size() <= 6 && items[i - 1].kind == K::Text;
}
// On such a row the place's label, text box, the state's label and its list.
constexpr int kPlaceLabelW = 112, kPlaceX = 122, kPlaceW = 130, kStateLabelX = 258, kStateLabelW = 22, kStateX = 282,
              kStateW = kPageW - 6 - kStateX;

// y is the top of the next free row and previousY that of the row just placed; an item that shares
// a row uses previousY and leaves y alone. On page 1, y goes from 6 to 18 past the frame heading,
// then to 32 and 46 after the two keys. The caller owns the result.
BuiltForm* build(int page, bool edit) {
    auto* b = new BuiltForm;
    std::vector<gui::ControlSpec> frames;
    // Ids count up in the order the controls are made, so a new row or label shifts the ids after
    // it, while names stay as they are.
    int id = 100;
    int y = 6;
    int previousY = y;
    const auto all = pageItems(page);
    for (size_t index = 0; index < all.size(); ++index) {
        const PageItem& item = all[index];
        // The text box one step earlier has already looked ahead and narrowed itself to leave this
        // space. The list starts at 282 and is 460 - 6 - 282 = 172 units wide.
        if (stateBesidePlace(all, index)) {
            b->controls.push_back({id++, gui::ControlKind::FixedText, b->keep("SC_" + std::string(item.field)),
                                   kStateLabelX, previousY + 2, kStateLabelW, 10, item.label});
            b->controls.push_back({id++, gui::ControlKind::ComboBox, b->keep(valueControlName(item, edit)), kStateX,
                                   previousY, kStateW, 12});
            continue;
        }
        if (besidePrevious(all, index)) {
            b->controls.push_back({id++, gui::ControlKind::CheckBox, b->keep(valueControlName(item, edit)),
                                   kValueX + valueWidth(all[index - 1]) + 12, previousY + 1, 80, 10, item.caption});
            continue;
        }
        previousY = y;
        // On the edit page a non-empty editLabel replaces the caption of a button and the label of
        // any other kind: DETAIL2BUTTON then reads "View details".
        const std::string_view label = edit && !item.editLabel.empty() && item.kind != K::Button ? item.editLabel : item.label;
        const std::string_view caption = edit && !item.editLabel.empty() && item.kind == K::Button ? item.editLabel : item.caption;
        switch (item.kind) {
        case K::Group: {
            int height = 0;
            // The frame encloses the rows that follow it; their heights are known once laid out,
            // so it is sized by a look-ahead over the same rules.
            const auto items = pageItems(page);
            bool after = false;
            int rows = 0;
            for (size_t j = 0; j < items.size(); ++j) {
                const PageItem& next = items[j];
                // Comparing addresses finds the frame itself, because pageItems returns a view of
                // the same static array on each call.
                if (&next == &item) {
                    after = true;
                    continue;
                }
                if (!after || next.kind == K::Hidden || next.kind == K::Group || besidePrevious(items, j) ||
                    stateBesidePlace(items, j))
                    continue;
                // Another frame does not end the count, it is only skipped. A frame with others
                // after it therefore needs a span no larger than its own rows, or it would take in
                // theirs.
                if (rows == item.span) break;
                // Measured on label, while the edit page may draw editLabel, so both wordings have
                // to fall on the same side of the 62-character limit.
                height += next.label.size() > kLongLabel ? 2 * kRowH : kRowH;
                ++rows;
            }
            // The extra 16 units are the 12 of the heading and 4 below the last row: three plain
            // rows give 3 * 14 + 16 = 58.
            frames.push_back({id++, gui::ControlKind::GroupBox, item.field, 2, y, kPageW - 4, height + 16, caption});
            y += 12;
            break;
        }
        case K::Note:
            b->controls.push_back({id++, gui::ControlKind::FixedText, item.field, kLabelX, y, kPageW - 16, 10, item.label});
            y += 10;
            break;
        case K::Hidden:
            // Takes no space on the page, so y stays as it is. The limit of 22 is the length to
            // which the memo windows pad a key.
            b->controls.push_back({id++, gui::ControlKind::SingleLineEdit, item.field, 0, 0, 10, 10, "", "", gui::Hidden, 22});
            break;
        case K::Button:
            b->controls.push_back({id++, gui::ControlKind::PushButton, item.field, kValueX, y, 90, 13, caption});
            y += kRowH + 2;
            break;
        default: {
            // EV1221 with its 59 characters stays on one row of 14 units; EV1260 exceeds the limit
            // and takes 28.
            const bool twoRows = label.size() > kLongLabel;
            const bool place = index + 1 < all.size() && stateBesidePlace(all, index + 1);
            // An item without a label, such as EV1451, gets no label control and uses no id for
            // one.
            if (!label.empty())
                b->controls.push_back({id++, gui::ControlKind::FixedText, b->keep("SC_" + std::string(item.field)),
                                       kLabelX, y + 2, place ? kPlaceLabelW : kLabelW, twoRows ? 2 * kRowH - 2 : 10,
                                       label});
            gui::ControlSpec value{id++,
                                   gui::ControlKind::SingleLineEdit,
                                   b->keep(valueControlName(item, edit)),
                                   place ? kPlaceX : kValueX,
                                   y,
                                   place ? kPlaceW : valueWidth(item),
                                   12};
            if (item.kind == K::Combo) {
                value.kind = gui::ControlKind::ComboBox;
                value.height = 12;
            } else if (item.kind == K::Check) {
                value.kind = gui::ControlKind::CheckBox;
                value.caption = caption;
            } else if (item.kind == K::Date) {
                value.kind = gui::ControlKind::DateEdit;
            }
            // On a new page both keys are locked; on the edit page EV1011 is open and EV1010 stays
            // locked.
            if (item.kind == K::Key && (!edit || item.field == "EV1010")) value.flags |= gui::Disabled;
            // The limit comes from the field's length in EVENTS, so an entry cannot outgrow its
            // field. A field not found there keeps the default limit.
            if (item.kind == K::Text || item.kind == K::Number || item.kind == K::Key)
                if (const auto* f = zephor::tables::FindField("EVENTS", item.field)) value.textLimit = f->length;
            b->controls.push_back(value);
            // There are two names for the hints, so a third date with a caption on the same page
            // would repeat FIXEDTEXT9.
            if (item.kind == K::Date && !caption.empty())
                b->controls.push_back({id++, gui::ControlKind::FixedText, item.field == "EV1020" ? "FIXEDTEXT8" : "FIXEDTEXT9",
                                       kValueX + valueWidth(item) + 6, y + 2, 60, 10, caption});
            y += twoRows ? 2 * kRowH : kRowH;
            break;
        }
        }
    }
    // Frames first, so that the controls inside are drawn over them.
    b->controls.insert(b->controls.begin(), frames.begin(), frames.end());
    // Made last, because the spec refers to b->controls and a later insertion could move its
    // elements. On page 4, y ends at 102, which gives a form 110 units high.
    b->spec = gui::FormSpec{b->keep(pageName(page, edit)), "", kPageW, y + 8, b->controls};
    return b;
}

}  // namespace

// There is no range check: page has to be 1 to 7, or the index leaves the array.
std::string_view pageCaption(int page) { return kCaptions[page - 1]; }

// Any number other than 1 to 6 yields the items of page 7.
std::span<const PageItem> pageItems(int page) {
    switch (page) {
    case 1: return kPage1;
    case 2: return kPage2;
    case 3: return kPage3;
    case 4: return kPage4;
    case 5: return kPage5;
    case 6: return kPage6;
    default: return kPage7;
    }
}

std::string pageName(int page, bool edit) { return (edit ? "EDIT_PAGE" : "NEW_PAGE") + std::to_string(page); }

// The edit page's text, number and date entries bear the bare field name; the new page puts C, N
// or D before it, as in CEV1016 or DEV1020. Lists and check boxes keep one name on both, which the
// rule triggers depend on.
std::string valueControlName(const PageItem& item, bool edit) {
    const std::string field(item.field);
    switch (item.kind) {
    case K::Text: return edit ? field : "C" + field;
    case K::Number: return edit ? field : "N" + field;
    case K::Date: return edit ? field : "D" + field;
    case K::Combo: return field + "COMBOBOX";
    case K::Check: return field + "CHECKBOX";
    default: return field;
    }
}

// Builds a form on its first request. Entries are never removed, so the returned reference stays
// valid while the program runs.
const gui::FormSpec& pageForm(int page, bool edit) {
    static std::map<std::pair<int, bool>, std::unique_ptr<BuiltForm>> cache;
    auto& slot = cache[{page, edit}];
    if (!slot) slot.reset(build(page, edit));
    return slot->spec;
}

std::span<const GoverningRule> governingRules() { return kRules; }

// Other pages give an empty span, so a caller can loop over the result without a special case.
std::span<const std::string_view> sectionItems(int page) {
    if (page == 4) return kSection4;
    if (page == 6) return kSection6;
    return {};
}

}  // namespace zephor::events

#pragma once
// The seven pages of the event windows as data: one row per item of the report form, from which
// both the new page (unbound NEV/CEV/DEV entries) and the edit page (entries named after their
// fields) are laid out, and the governing rules by which a check box or list switches the
// items that depend on it.
#include "zephor/platform/gui/form.h"

#include <span>
#include <string>
#include <string_view>

namespace zephor::events {

inline constexpr int PAGECOUNT = 7;

enum class ItemKind {
    Text,    // character entry: CEVnnnn / EVnnnn
    Number,  // number entry: NEVnnnn / EVnnnn
    Date,    // date entry: DEVnnnn / EVnnnn
    Key,     // EV1010 and EV1011: named after the field in both windows, disabled on the new page
    Combo,   // EVnnnnCOMBOBOX, filled from a code table
    Check,   // EVnnnnCHECKBOX
    Button,  // a detail button, named as given
    Hidden,  // the memo-key entry OP_MEMOn
    Group,   // a frame around the next `span` rows
    Note,    // a fixed text across the page
};

struct PageItem {
    ItemKind kind;
    std::string_view field;    // "EV1110"; the button's or frame's name
    std::string_view label;    // the item's label (new page)
    std::string_view caption;  // check box or button caption (new page), frame caption
    std::string_view codeTable;  // "YESNO", "ICAOCODE", ...
    bool sorted = false;         // list sorted by its texts
    std::string_view editLabel;  // the edit page's wording where it differs
    int span = 0;                // frames: rows enclosed
};

// Tab caption ("1000") and items of a page (1..7).
std::string_view pageCaption(int page);
std::span<const PageItem> pageItems(int page);
// "NEW_PAGE3" / "EDIT_PAGE3".
std::string pageName(int page, bool edit);

// The name of an item's value control on a page kind: "EV1031" is "NEV1031" on a new page.
std::string valueControlName(const PageItem& item, bool edit);
// The form of a page, built once per page and kind.
const gui::FormSpec& pageForm(int page, bool edit);

// A governing rule: when the trigger (a check box, or a list whose value changed) matches,
// the targets are enabled (or disabled when `enableOnMatch` is false); otherwise the opposite.
// Targets are names as ENABLEIT takes them: "EV1221", "CB1415", "Detail1Button", or "ALL" for
// the dependent controls of the whole section.
struct GoverningRule {
    int page;
    std::string_view trigger;  // "EV1030CHECKBOX", "EV1220COMBOBOX"
    std::string_view values;   // lists: codes that match ("90", "15 16"); check boxes: "" (ticked)
    std::string_view targets;  // blank-separated
    bool enableOnMatch = true;
    bool zeroWhenDisabled = false;  // the targets' values become 0 as they are disabled
    bool newPageOnly = false;       // the zeroing applies on the new page only
    bool showsUnknown = false;      // a list zeroed shows "-1", the value an unknown item stores
};
std::span<const GoverningRule> governingRules();

// The controls ENABLEALL and DISABLEALL switch on a page (items 1320-1330, 1511-1540).
std::span<const std::string_view> sectionItems(int page);

}  // namespace zephor::events

/*
 * Lets the user enter six search criteria and turns them into the filter text that the event lists
 * share. SETUP() loads the controls from the globals. Search stores the values, builds the
 * expression from them and broadcasts "EVENTS"; Reset empties both and broadcasts too, while
 * Cancel leaves the globals alone. The controls are reached by slot number through criterion() and
 * setCriterion(), which hide whether a slot is a date edit or a combo box.
 */
#include "zephor/shell/filter_window.h"

#include "zephor/codes/codes.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/menus.h"
#include "zephor/platform/gui/table_cursor.h"
#include "zephor/platform/runtime/dates.h"
#include "zephor/shell/filter_expr.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/platform/runtime/strings.h"

#include <QAction>

namespace zephor::shell {
namespace {

using gui::ControlKind;
namespace cmd = gui::childcmd;

constexpr gui::ControlSpec kFilterControls[] = {
    {102, ControlKind::GroupBox, "GROUPBOX1", 6, 4, 250, 120, "Search data:"},
    {109, ControlKind::FixedText, "FIXEDTEXT1", 12, 18, 110, 10, "1015 Reporting State:"},
    {110, ControlKind::ComboBox, "EV1015COMBOBOX", 125, 16, 125, 80},
    {106, ControlKind::FixedText, "FIXEDTEXT2", 12, 34, 110, 10, "1020 Date of Event:"},
    {107, ControlKind::FixedText, "FIXEDTEXT3", 125, 34, 22, 10, "From:"},
    {100, ControlKind::DateEdit, "DEV1020FROM", 148, 32, 40, 12, "", "Event Date"},
    {108, ControlKind::FixedText, "FIXEDTEXT4", 192, 34, 20, 10, "Upto:"},
    {101, ControlKind::DateEdit, "DEV1020TO", 212, 32, 40, 12, "", "Evnet Date"},
    {112, ControlKind::FixedText, "FIXEDTEXT5", 12, 52, 110, 10, "1111 State of Event:"},
    {111, ControlKind::ComboBox, "EV1111COMBOBOX", 125, 50, 125, 80},
    {113, ControlKind::FixedText, "FIXEDTEXT6", 12, 70, 110, 10, "1420 Classification of Event:"},
    {114, ControlKind::ComboBox, "EV1420COMBOBOX", 125, 68, 125, 80},
    {115, ControlKind::FixedText, "FIXEDTEXT7", 12, 88, 110, 10, "1440 Primary Cause of Event:"},
    {116, ControlKind::ComboBox, "EV1440COMBOBOX", 125, 86, 125, 80},
    {103, ControlKind::PushButton, "OKBUTTON", 40, 130, 50, 14, "Search"},
    {105, ControlKind::PushButton, "CLEARBUTTON", 105, 130, 50, 14, "Reset"},
    {104, ControlKind::PushButton, "CANCELBUTTON", 170, 130, 50, 14, "Cancel", "Cancel"},
};
constexpr gui::FormSpec kFilterForm{"FilterEventWindow", "Event filtering screen", 262, 150, kFilterControls};

// The order must match GFILTERFIELDS and GFILTERVALUES, since one index serves all three. Places 1
// and 2 here are the date edits.
constexpr const char* kSlotControls[6] = {"EV1015COMBOBOX", "DEV1020FROM", "DEV1020TO",
                                          "EV1111COMBOBOX", "EV1420COMBOBOX", "EV1440COMBOBOX"};

std::vector<gui::CodeComboBox::Entry> stateEntries() {
    std::vector<gui::CodeComboBox::Entry> out;
    for (const auto& s : zephor::codes::ListStates())
        out.push_back({QString::fromStdString(s.name), QString::fromStdString(s.code)});
    return out;
}

std::vector<gui::CodeComboBox::Entry> codeEntries(const char* table) {
    std::vector<gui::CodeComboBox::Entry> out;
    for (const auto& r : zephor::codes::ListRows(table))
        out.push_back({QString::fromStdString(r.text), QString::fromStdString(r.value)});
    return out;
}

}  // namespace

// Slots count from 0 here, but from 1 in criterion() and setCriterion(). An empty criterion adds
// nothing, so six empty ones give an empty expression, which compileFilter() takes as "let all
// pass".
std::string buildFilterExpression(const std::array<std::string, 6>& fields, const std::array<zephor::rt::Value, 6>& values) {
    std::string expr;
    for (int slot = 0; slot < 6; ++slot) {
        const std::string& f = fields[slot];
        const zephor::rt::Value& v = values[slot];
        std::string part;
        if (slot == 1 || slot == 2) {
            if (!v.IsDate() || v.AsDate().IsEmpty()) continue;
            // Only the quoted date is added, so the field text of a date slot has to bring the
            // function and the operator with it, as in dtoc(EV1020)>=. compileFilter() accepts a
            // date in no other form.
            part = f + "'" + zephor::rt::DToC(v.AsDate()) + "'";
        } else if (slot == 4 || slot == 5) {
            const std::string& text = v.AsString();
            if (rt::AllTrim(text).empty()) continue;
            // Written without quotes, as a number: "15" gives FIELD=15, and ">15" keeps its own
            // operator and gives FIELD>15. compileFilter() then wants a number field.
            part = (text[0] == '>' || text[0] == '<') ? f + rt::AllTrim(text) : f + "=" + rt::AllTrim(text);
        } else {
            if (rt::AllTrim(v.AsString()).empty()) continue;
            // Text slots go through SIGNCHAR(), so a '*' after the first characters works here.
            part = SIGNCHAR(f, v.AsString());
        }
        expr += expr.empty() ? part : " .and. " + part;
    }
    return expr;
}

// Makes the controls and the menu but leaves the criteria empty; SETUP() must follow to load the
// stored ones.
FilterEventWindow::FilterEventWindow(Zph2ShellWindow& shell) : gui::DataWindow(&shell), shell_(shell) {
    setObjectName(QStringLiteral("FILTEREVENTWINDOW"));
    buildForm(kFilterForm);
    createMenu(gui::childMenuSpec());
    const struct {
        const char* name;
        std::vector<gui::CodeComboBox::Entry> entries;
    } boxes[] = {{"EV1015COMBOBOX", stateEntries()},
                 {"EV1111COMBOBOX", stateEntries()},
                 {"EV1420COMBOBOX", codeEntries("EVCLASS")},
                 {"EV1440COMBOBOX", codeEntries("EVCAUSE")}};
    for (const auto& b : boxes) {
        auto* box = control<gui::CodeComboBox>(QString::fromLatin1(b.name));
        // Typed entry lets the user give what no list holds, such as a beginning with '*' or a
        // number led by '>'.
        box->setTypedEntry(true);
        box->fillUsing(b.entries, true);
        // Filling comes first, then clearing, so a box starts without a choice and adds no
        // criterion.
        box->clearChoice();
    }
    onCommand(QStringLiteral("OKBUTTON"), [this] { OKBUTTON(); });
    onCommand(QStringLiteral("CLEARBUTTON"), [this] { CLEARBUTTON(); });
    onCommand(QStringLiteral("CANCELBUTTON"), [this] { CANCELBUTTON(); });
    setEscapeCancels(true);
}

// Slot runs from 1 to 6 and is not checked. The control's own type decides between a date value
// and a text value.
zephor::rt::Value FilterEventWindow::criterion(int slot) const {
    QWidget* c = control(QString::fromLatin1(kSlotControls[slot - 1]));
    if (auto* date = qobject_cast<gui::DateTextEdit*>(c)) {
        // When the edit gives no date at the moment, its lastDate() is used instead.
        const QDate d = date->date().value_or(date->lastDate());
        return gui::toValue(d, 'D');
    }
    const QVariant v = static_cast<gui::CodeComboBox*>(c)->value();
    // No choice becomes an empty string, not an empty Value, because buildFilterExpression() reads
    // these slots with AsString().
    return zephor::rt::Value(v.isValid() ? v.toString().toStdString() : std::string());
}

void FilterEventWindow::setCriterion(int slot, const zephor::rt::Value& value) {
    QWidget* c = control(QString::fromLatin1(kSlotControls[slot - 1]));
    if (auto* date = qobject_cast<gui::DateTextEdit*>(c)) {
        date->setDate(gui::toVariant(value).toDate());
        return;
    }
    auto* box = static_cast<gui::CodeComboBox*>(c);
    // An empty text means no criterion, so the choice is cleared instead of looking for an entry
    // with an empty value.
    if (value.AsString().empty())
        box->clearChoice();
    else
        box->setValue(QString::fromStdString(value.AsString()));
}

// Shows the criteria of the last search again and takes away the commands that have no use here.
// Returns the window itself so that calls can be chained.
FilterEventWindow* FilterEventWindow::SETUP() {
    const Globals& g = globals();
    for (int slot = 1; slot <= 6; ++slot) setCriterion(slot, g.GFILTERVALUES[slot - 1]);
    for (int n : {cmd::NEWBUTTON, cmd::EDITBUTTON, cmd::DELETEBUTTON, cmd::PRINTBUTTON}) menu()->disableItem(n);
    // These leave the menu (and the tool bar) of this window altogether.
    for (int n : {cmd::VIEWPACKAGE, cmd::SORTBUTTON, cmd::FILTERBUTTON, cmd::EDITFIND, cmd::EXPORTEVENT})
        if (QAction* a = menu()->action(n)) {
            a->setEnabled(false);
            a->setVisible(false);
        }
    for (int n : {cmd::GOTOP, cmd::SKIPPREVIOUS, cmd::SKIPNEXT, cmd::GOBOTTOM}) menu()->disableItem(n);
    setToolBarShown(true);
    return this;
}

// The order matters: the values are stored, the expression is built from them, and only then is
// the message sent, so a window that answers it finds the new GFILTER.
void FilterEventWindow::OKBUTTON() {
    Globals& g = globals();
    for (int slot = 1; slot <= 6; ++slot) g.GFILTERVALUES[slot - 1] = criterion(slot);
    g.GFILTER = buildFilterExpression(g.GFILTERFIELDS, g.GFILTERVALUES);
    shell_.broadcastMessage(this, QStringLiteral("EVENTS"));
    endWindow();
}

void FilterEventWindow::CLEARBUTTON() {
    Globals& g = globals();
    // The two dates are reset to empty dates and the others to empty strings, so each slot keeps
    // its kind of value for the next SETUP().
    g.GFILTERVALUES = {zephor::rt::Value(""), zephor::rt::Value(zephor::rt::Date{}), zephor::rt::Value(zephor::rt::Date{}),
                       zephor::rt::Value(""), zephor::rt::Value(""), zephor::rt::Value("")};
    // Cleared along with the values; otherwise the lists would go on using the old expression.
    g.GFILTER.clear();
    shell_.broadcastMessage(this, QStringLiteral("EVENTS"));
    endWindow();
}

// The globals are written only by Search and Reset, so whatever was typed is dropped.
void FilterEventWindow::CANCELBUTTON() { endWindow(); }

// Removal goes through the shell that holds the window, not through a delete here.
void FilterEventWindow::closeNotice() { shell_.deleteChildWindow(this); }

}  // namespace zephor::shell

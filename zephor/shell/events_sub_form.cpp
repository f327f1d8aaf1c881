/*
 * Builds the event grid from two fixed descriptions and one table cursor. The constructor hands
 * spec() and the result of openCursor() to the base class, so the table is opened, or its error
 * shown, before the constructor's own body runs. The cursor takes over the server, and filter text
 * given to it is compiled by compileFilter() against that same server. events() leads back from
 * the cursor to the server.
 */
#include "zephor/shell/events_sub_form.h"

#include "zephor/platform/gui/prompt.h"
#include "zephor/shell/filter_expr.h"
#include "zephor/tables/data_server.h"

namespace zephor::shell {
namespace {

using gui::ControlKind;
using gui::Hidden;

// The form view, never shown: the grid stands in its place.
constexpr gui::ControlSpec kFormView[] = {
    {100, ControlKind::FixedText, "SC_EV1010", 5, 5, 40, 10, "Ev1010:", {}, Hidden},
    {101, ControlKind::FixedText, "SC_EV1011", 5, 19, 40, 10, "Ev1011:", {}, Hidden},
    {102, ControlKind::FixedText, "SC_EV1015", 5, 33, 40, 10, "Ev1015:", {}, Hidden},
    {103, ControlKind::FixedText, "SC_EV1016", 5, 47, 40, 10, "Ev1016:", {}, Hidden},
    {104, ControlKind::FixedText, "SC_EV1020", 5, 61, 40, 10, "Ev1020:", {}, Hidden},
    {105, ControlKind::FixedText, "SC_EV1022", 5, 75, 40, 10, "Ev1021:", {}, Hidden},
    {106, ControlKind::SingleLineEdit, "EV1010", 50, 5, 90, 12, {}, {}, Hidden},
    {107, ControlKind::SingleLineEdit, "EV1011", 50, 19, 30, 12, {}, {}, Hidden},
    {108, ControlKind::SingleLineEdit, "EV1015", 50, 33, 30, 12, {}, {}, Hidden},
    {109, ControlKind::SingleLineEdit, "EV1016", 50, 47, 70, 12, {}, {}, Hidden},
    {110, ControlKind::DateEdit, "EV1020", 50, 61, 50, 12, {}, {}, Hidden},
    {111, ControlKind::DateEdit, "EV1022", 50, 75, 50, 12, {}, {}, Hidden},
};

// The grid's columns take their widths from the field specs of the event table.
const gui::SubFormSpec& spec() {
    // Made on the first call and kept, so the returned reference stays valid after the constructor
    // that asked for it.
    static const gui::SubFormSpec s{
        {"EventsSub_Form", "DataWindow Caption", 400, 150, kFormView},
        "EVENTSBROWSERGRID",
        {{"EV1010", "Ev1010:", 21}, {"EV1011", "Ev1011:", 13}, {"EV1015", "Ev1015:", 14},
         {"EV1016", "Ev1016:", 14}, {"EV1020", "Ev1020:", 11}, {"EV1022", "Ev1022:", 13}}};
    return s;
}

// The sub-window's own cursor over the event table; filters given as text go through the
// program's filter language.
std::unique_ptr<gui::TableCursor> openCursor(QWidget* owner, std::unique_ptr<zephor::tables::DataServer> server) {
    if (!server) {
        server = std::make_unique<zephor::tables::DataServer>("EVENTS");
        if (!server->Used())
            gui::errorBox(owner, QStringLiteral("ERROR"), QString::fromStdString(server->LastError().message));
    }
    // Taken before the move, which leaves server null. The filter compiler below keeps this
    // pointer, which is good as long as the cursor owns the server.
    zephor::tables::DataServer* raw = server.get();
    auto cursor = std::make_unique<gui::DbServerCursor>(std::move(server));
    cursor->setFilterCompiler([raw](const QString& expression) {
        // No error string is passed, so a text that does not compile shows up only as an empty
        // function.
        return compileFilter(expression.toStdString(), *raw);
    });
    return cursor;
}

}  // namespace

EventsSubForm::EventsSubForm(QWidget* owner, std::unique_ptr<zephor::tables::DataServer> server)
    : gui::SubForm(owner, spec(), openCursor(owner, std::move(server))) {
    setObjectName(QStringLiteral("EVENTSSUB_FORM"));
}

zephor::tables::DataServer& EventsSubForm::events() {
    // The cast is unchecked. It holds because openCursor() puts nothing but a DataServer into the
    // cursor.
    return static_cast<zephor::tables::DataServer&>(table().server());
}

}  // namespace zephor::shell

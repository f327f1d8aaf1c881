#include "zephor/shell/events_sub_form.h"

#include "zephor/platform/gui/prompt.h"
#include "zephor/shell/filter_expr.h"
#include "zephor/tables/data_server.h"

#include <QResizeEvent>

#include <algorithm>
#include <array>

namespace zephor::shell {
namespace {

using gui::ControlKind;
using gui::Hidden;

constexpr std::array<const char*, 6> kFields = {"EV1010", "EV1011", "EV1015", "EV1016", "EV1020", "EV1022"};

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
constexpr gui::FormSpec kForm{"EventsSub_Form", "DataWindow Caption", 400, 150, kFormView};

// The grid's columns, from the field specs of the event table.
std::vector<gui::DataColumn> columns() {
    return {{"EV1010", "Ev1010:", 21}, {"EV1011", "Ev1011:", 13}, {"EV1015", "Ev1015:", 14},
            {"EV1016", "Ev1016:", 14}, {"EV1020", "Ev1020:", 11}, {"EV1022", "Ev1022:", 13}};
}

}  // namespace

EventsSubForm::EventsSubForm(QWidget* owner, std::unique_ptr<zephor::tables::DataServer> server)
    : gui::DataWindow(owner) {
    setObjectName(QStringLiteral("EVENTSSUB_FORM"));
    buildForm(kForm);
    if (!server) {
        server = std::make_unique<zephor::tables::DataServer>("EVENTS");
        if (!server->Used())
            gui::errorBox(owner, QStringLiteral("ERROR"), QString::fromStdString(server->LastError().message));
    }
    zephor::tables::DataServer* raw = server.get();
    table_ = std::make_unique<gui::DbServerCursor>(std::move(server));
    table_->setFilterCompiler([raw](const QString& expression) {
        return compileFilter(expression.toStdString(), *raw);
    });
    use(table_.get());
    bindControls();

    grid_ = new gui::DataBrowser(this);
    grid_->setObjectName(QStringLiteral("EVENTSBROWSERGRID"));
    grid_->use(table_.get(), columns());
}

EventsSubForm::~EventsSubForm() {
    // Grid and form view let go of the table before the table closes.
    grid_->use(nullptr, {});
    use(nullptr);
}

zephor::tables::DataServer& EventsSubForm::events() {
    return static_cast<zephor::tables::DataServer&>(table_->server());
}

bool EventsSubForm::isGridField(const QString& field) {
    return std::any_of(kFields.begin(), kFields.end(), [&](const char* f) { return field.compare(QLatin1String(f), Qt::CaseInsensitive) == 0; });
}

QVariant EventsSubForm::fieldValue(const QString& field) const {
    return isGridField(field) ? table_->fieldGet(field) : QVariant();
}

bool EventsSubForm::assign(const QString& field, const QVariant& value) {
    if (!isGridField(field) || !table_->fieldPut(field, value)) return false;
    written_[field.toUpper()] = value;
    return true;
}

QVariant EventsSubForm::written(const QString& field) const {
    const auto it = written_.find(field.toUpper());
    return it == written_.end() ? QVariant() : it->second;
}

void EventsSubForm::resizeEvent(QResizeEvent* event) {
    gui::DataWindow::resizeEvent(event);
    grid_->setGeometry(rect());
}

}  // namespace zephor::shell

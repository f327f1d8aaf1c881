/*
 * Adapts a table server to the TableCursor interface that forms and grids work on. Values are
 * converted between the server's type and QVariant on the way in and out, and the server's notices
 * come back through one registered client and are translated into cursor notices. Filter calls set
 * a shared flag that this translation reads. A separate check compares a record stamp before a
 * save and lets the user decide about a reload.
 */
#include "zephor/platform/gui/table_cursor.h"

#include "zephor/platform/gui/prompt.h"

namespace zephor::gui {

using TableNotice = zephor::table::Notice;

// An empty date becomes a null QDate, and a value of no handled kind becomes an invalid QVariant.
QVariant toVariant(const zephor::rt::Value& v) {
    if (v.IsString()) return QString::fromStdString(v.AsString());
    if (v.IsNumber()) return v.AsNumber();
    if (v.IsLogical()) return v.AsLogical();
    if (v.IsDate()) {
        const zephor::rt::Date d = v.AsDate();
        return d.IsEmpty() ? QDate() : QDate::fromJulianDay(d.Julian());
    }
    return {};
}

// The field's type letter picks the conversion, not the variant's own type: text "12.5" for an 'N'
// field gives 12.5, and a null gives 0. Letters without a case are stored as text.
zephor::rt::Value toValue(const QVariant& v, char type) {
    switch (type) {
    case 'N': return (!v.isValid() || v.isNull()) ? 0.0 : v.toDouble();
    case 'L': return v.toBool();
    case 'D': {
        const QDate d = v.toDate();
        // The reverse of toVariant: a null or invalid QDate goes back as the empty date.
        return d.isValid() ? zephor::rt::Date::FromJulian(static_cast<int32_t>(d.toJulianDay())) : zephor::rt::Date{};
    }
    default: return v.toString().toStdString();
    }
}

DbServerCursor::DbServerCursor(std::unique_ptr<zephor::table::DbServer> server)
    : owned_(std::move(server)), server_(owned_.get()) {
    attach();
}

// The registered callback captures this object, so it is withdrawn while the server still exists;
// owned_ is released only after this body.
DbServerCursor::~DbServerCursor() {
    if (client_ != 0) server_->UnRegisterClient(client_);
}

void DbServerCursor::attach() {
    client_ = server_->RegisterClient(
        [this](zephor::table::DbServer&, TableNotice n, std::string_view field) { onNotice(n, field); });
}

void DbServerCursor::onNotice(TableNotice n, std::string_view field) {
    switch (n) {
    case TableNotice::FieldChange: notify(Notice::FieldChanged, QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()))); break;
    case TableNotice::RecordChange: notify(Notice::RecordChanged); break;
    // A filter change arrives as a plain FileChange, so the flag set around the server's filter
    // calls tells the two apart.
    case TableNotice::FileChange: notify(settingFilter_ ? Notice::FilterChanged : Notice::FileChanged); break;
    // One append gives two notices, the file's before the record's.
    case TableNotice::Append:
        notify(Notice::FileChanged);
        notify(Notice::RecordChanged);
        break;
    case TableNotice::Delete:
    case TableNotice::ExternalChange: notify(Notice::FileChanged); break;
    case TableNotice::Commit:
    case TableNotice::Close: break;
    }
}

int DbServerCursor::fieldCount() const { return server_->FCount(); }

FieldInfo DbServerCursor::fieldInfo(int pos) const {
    const auto* def = server_->FieldInfo(pos);
    if (!def) return {};
    return {QString::fromStdString(def->name), static_cast<FieldType>(def->type), def->length, def->decimals};
}

int DbServerCursor::fieldPos(const QString& name) const { return server_->FieldPos(name.trimmed().toStdString()); }

QVariant DbServerCursor::fieldGet(int pos) const {
    // Positions count from 1: with 5 fields, 1 to 5 are read, while 0 and 6 give an invalid
    // QVariant.
    if (pos < 1 || pos > fieldCount()) return {};
    return toVariant(server_->FieldGet(pos));
}

bool DbServerCursor::fieldPut(int pos, const QVariant& value) {
    const auto* def = server_->FieldInfo(pos);
    if (!def) return false;
    return server_->FieldPut(pos, toValue(value, def->type));
}

TableCursor::Place DbServerCursor::place() const {
    const auto p = server_->GetPlace();
    return {static_cast<int>(p.recno), p.eof, p.bof, p.found};
}

void DbServerCursor::returnTo(const Place& place) {
    server_->SetPlace({place.recno, place.eof, place.bof, place.found});
}

bool DbServerCursor::seek(const QVariant& key) {
    zephor::rt::Value v;
    // The key's own type decides here, as no field is consulted: the int 42 is sought as the
    // number 42.0, the string "42" as text.
    if (key.typeId() == QMetaType::QDate) v = toValue(key, 'D');
    else if (key.typeId() == QMetaType::Double || key.typeId() == QMetaType::Int) v = key.toDouble();
    else v = key.toString().toStdString();
    return server_->Seek(v);
}

bool DbServerCursor::setOrder(int order) {
    if (!server_->SetOrder(order)) return false;
    // Sent from here because onNotice translates no server notice into OrderChanged.
    notify(Notice::OrderChanged);
    return true;
}

bool DbServerCursor::setFilter(Filter filter, const QString& text) {
    settingFilter_ = true;
    const bool ok = server_->SetFilter(std::move(filter));
    settingFilter_ = false;
    // A refused filter leaves the previous text standing.
    if (ok) filterText_ = text;
    return ok;
}

// Blank text clears the filter. Otherwise the expression goes to compiler_ if one is set, else to
// the server's evaluator.
bool DbServerCursor::setFilter(const QString& expression) {
    if (expression.trimmed().isEmpty()) return clearFilter();
    if (!compiler_) {
        // The table library's own evaluator of the filter syntax.
        settingFilter_ = true;
        const bool ok = server_->SetFilterExpression(expression.toStdString());
        settingFilter_ = false;
        if (ok) filterText_ = expression;
        return ok;
    }
    Filter f = compiler_(expression);
    // An expression that yields no filter stops here, before the server is touched, so the current
    // filter stays.
    if (!f) return false;
    return setFilter(std::move(f), expression);
}

// Passes through the same setter, so clearing too is reported as FilterChanged.
bool DbServerCursor::clearFilter() { return setFilter(Filter{}, QString()); }

// Both levels are held back, since setOrder notifies directly without a server notice.
void DbServerCursor::suspendNotification() {
    TableCursor::suspendNotification();
    server_->SuspendNotification();
}

void DbServerCursor::resetNotification() {
    TableCursor::resetNotification();
    server_->ResetNotification();
}

// Only the Save answer lets the caller go on to write; reload runs solely when the record was
// changed and the user says yes. Saying no gives Kept, with nothing reloaded here.
StampAnswer checkRecordStamp(QWidget* owner, const zephor::table::RecordStamp& stamp, const std::function<void()>& reload) {
    using Since = zephor::table::RecordStamp::Since;
    switch (stamp.Check()) {
    case Since::Unchanged: return StampAnswer::Save;
    case Since::Deleted:
        stopBox(owner, QStringLiteral("Save"), QStringLiteral("This record has been deleted by another user or window. Nothing has been saved."));
        return StampAnswer::Deleted;
    case Since::Changed:
        break;
    }
    if (!askYesNo(owner, QStringLiteral("Save"),
                  QStringLiteral("This record has been changed by another user or window since you opened it. Nothing has been saved.\n"
                                 "Do you want to load the record as it is stored now, to make your changes again?"),
                  BoxIcon::Stop))
        return StampAnswer::Kept;
    reload();
    return StampAnswer::Reloaded;
}

}  // namespace zephor::gui

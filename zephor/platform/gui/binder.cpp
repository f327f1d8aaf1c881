/*
 * Moves values both ways between widgets and the current record of a table cursor. Table notices
 * and load() push fields into the controls through show(); control signals and flush() push
 * entries back through write(), which reads the control with shown(). The showing_ flag keeps the
 * first direction from setting off the second. A table has to be attached with use() before bind()
 * can succeed, and it must outlive the binder or be detached first, because the destructor still
 * calls it.
 */
#include "zephor/platform/gui/binder.h"

#include "zephor/platform/gui/controls.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace zephor::gui {

FieldBinder::FieldBinder(QObject* parent) : QObject(parent) {}

FieldBinder::~FieldBinder() {
    if (table_) table_->removeListener(this);
}

// Bindings survive a change of table because each field is looked up again by name. A field the
// new table lacks gets position 0, which show(), write(), load() and undo() skip.
void FieldBinder::use(TableCursor* table) {
    if (table_) table_->removeListener(this);
    table_ = table;
    for (Binding& b : bindings_) b.pos = table_ ? table_->fieldPos(b.field) : 0;
    if (table_) {
        table_->addListener(this);
        load();
    }
}

bool FieldBinder::bind(QWidget* control, const QString& field) {
    if (!control || !table_) return false;
    const int pos = table_->fieldPos(field);
    if (pos == 0) return false;
    // The slot keeps the index of the entry appended below, not its address, since a later
    // push_back may move the vector's elements.
    const auto index = bindings_.size();
    auto written = [this, index] {
        if (index < bindings_.size() && !showing_) write(bindings_[index]);
    };
    if (auto* date = qobject_cast<DateTextEdit*>(control)) {
        connect(date, &DateTextEdit::dateChanged, this, written);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // This signal comes on Enter or loss of focus, so half-typed text stays in the control
        // until flush(), while a memo writes on every change.
        connect(edit, &QLineEdit::editingFinished, this, written);
        const FieldInfo info = table_->fieldInfo(pos);
        if (info.type == FieldType::Character) edit->setMaxLength(info.length);
        if (info.type == FieldType::Numeric) acceptNumbersOnly(edit, info.length, info.decimals);
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        connect(check, &QCheckBox::toggled, this, written);
    } else if (auto* combo = qobject_cast<CodeComboBox*>(control)) {
        connect(combo, &CodeComboBox::valueChanged, this, written);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        connect(memo, &QPlainTextEdit::textChanged, this, written);
    } else {
        return false;
    }
    bindings_.push_back({control, field, pos, table_->fieldGet(pos)});
    show(bindings_.back());
    return true;
}

bool FieldBinder::isBound(const QWidget* control) const {
    for (const Binding& b : bindings_)
        if (b.control == control) return true;
    return false;
}

// Reads the control as a value of the field's type. Text that cannot be read as a number or date
// yields the field's present value, so write() finds nothing to change.
QVariant FieldBinder::shown(const Binding& b) const {
    const FieldInfo info = table_->fieldInfo(b.pos);
    QWidget* c = b.control;
    if (auto* date = qobject_cast<DateTextEdit*>(c)) {
        const auto d = date->date();
        return d ? *d : date->lastDate();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(c)) {
        const QString text = edit->text();
        if (info.type == FieldType::Numeric) {
            // A text its entry refuses (more digits than the field holds) is no value for it.
            if (edit->validator() && !edit->hasAcceptableInput()) return table_->fieldGet(b.pos);
            bool ok = false;
            // ok stays false for blank text, hence the second blank test below: blank gives 0.0,
            // "12" gives 12.0 and "1x" keeps the field.
            const double v = text.trimmed().isEmpty() ? 0.0 : text.trimmed().toDouble(&ok);
            if (!ok && !text.trimmed().isEmpty()) return table_->fieldGet(b.pos);  // no number: keep the field
            return v;
        }
        if (info.type == FieldType::Date) return textToDate(text).value_or(table_->fieldGet(b.pos).toDate());
        if (info.type == FieldType::Logical) return text.trimmed().startsWith(u'T', Qt::CaseInsensitive) || text.trimmed().startsWith(u'Y', Qt::CaseInsensitive);
        return text;
    }
    if (auto* check = qobject_cast<QCheckBox*>(c)) return check->isChecked();
    if (auto* combo = qobject_cast<CodeComboBox*>(c)) {
        const QVariant v = combo->value();
        if (info.type == FieldType::Numeric) return v.isValid() ? QVariant(v.toString().trimmed().toDouble()) : QVariant(0.0);
        return v.isValid() ? v : QVariant(QString());
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(c)) return memo->toPlainText();
    return {};
}

void FieldBinder::show(Binding& b) {
    if (!b.control || !table_ || b.pos == 0) return;
    const FieldInfo info = table_->fieldInfo(b.pos);
    const QVariant v = table_->fieldGet(b.pos);
    // Setters such as setChecked and setPlainText emit the signals bind() connected; without the
    // flag, showing a record would write back into it.
    showing_ = true;
    QWidget* c = b.control;
    if (auto* date = qobject_cast<DateTextEdit*>(c)) {
        date->setDate(v.toDate());
    } else if (auto* edit = qobject_cast<QLineEdit*>(c)) {
        if (info.type == FieldType::Character) showEntryText(edit, valueText(info, v));
        else edit->setText(valueText(info, v));
    } else if (auto* check = qobject_cast<QCheckBox*>(c)) {
        check->setChecked(v.toBool());
    } else if (auto* combo = qobject_cast<CodeComboBox*>(c)) {
        combo->setValue(v);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(c)) {
        memo->setPlainText(v.toString());
    }
    showing_ = false;
}

bool FieldBinder::write(Binding& b) {
    // True means that nothing was refused, so having no record to write to counts as success.
    if (!table_ || b.pos == 0 || table_->eof()) return true;
    const QVariant now = shown(b);
    const FieldInfo info = table_->fieldInfo(b.pos);
    // Values are compared as field text. A character entry must also match once padded: in a field
    // of length 5, "AB" is compared as "AB   ".
    if (valueText(info, now) == valueText(info, table_->fieldGet(b.pos))) {
        // Nothing new (a character field compares after padding).
        if (info.type != FieldType::Character ||
            now.toString().leftJustified(info.length, u' ') == table_->fieldGet(b.pos).toString())
            return true;
    }
    return table_->fieldPut(b.pos, now);
}

bool FieldBinder::flush() {
    bool all = true;
    // write() stands left of && so that one refused value does not keep the remaining controls
    // from being written.
    for (Binding& b : bindings_) all = write(b) && all;
    return all;
}

// Runs on every RecordChanged notice too, so the values undo() returns to are replaced whenever
// the table moves or re-reads.
void FieldBinder::load() {
    if (!table_) return;
    for (Binding& b : bindings_) {
        if (b.pos == 0) continue;
        b.loaded = table_->fieldGet(b.pos);
        show(b);
    }
}

void FieldBinder::undo() {
    if (!table_ || table_->eof()) return;
    for (Binding& b : bindings_) {
        if (b.pos == 0) continue;
        const FieldInfo info = table_->fieldInfo(b.pos);
        if (valueText(info, table_->fieldGet(b.pos)) != valueText(info, b.loaded)) table_->fieldPut(b.pos, b.loaded);
        // Shown even when the field did not differ, because the control may hold text that never
        // reached the record.
        show(b);
    }
}

void FieldBinder::cursorNotice(Notice notice, const QString& field) {
    switch (notice) {
    case Notice::RecordChanged:
        load();
        emit recordChanged();
        break;
    case Notice::FieldChanged:
        // Several controls may show the same field, so the loop does not stop at the first match.
        // The loaded value is left alone, which lets undo() still go back past this change.
        for (Binding& b : bindings_)
            if (b.field.compare(field, Qt::CaseInsensitive) == 0) show(b);
        emit fieldChanged(field);
        break;
    case Notice::FileChanged:
    case Notice::OrderChanged:
    case Notice::FilterChanged:
        break;
    }
}

}  // namespace zephor::gui

#pragma once
// Binds controls to the fields of a table cursor by name. A bound control shows its field of the
// current record and follows the table's notices; what the user enters goes into the record
// buffer (the table writes it on commit). Undo puts back the values the record had when it was
// loaded.
#include "zephor/platform/gui/cursor.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace zephor::gui {

class FieldBinder : public QObject, public CursorListener {
    Q_OBJECT
public:
    explicit FieldBinder(QObject* parent = nullptr);
    ~FieldBinder() override;

    // The table to bind to; nullptr detaches. The binder does not own the table.
    void use(TableCursor* table);
    TableCursor* server() const { return table_; }

    // Binds a QLineEdit (a DateTextEdit for a date), QCheckBox, CodeComboBox or QPlainTextEdit
    // to the field of that name. Returns false for an unknown field or an unsupported control.
    bool bind(QWidget* control, const QString& field);
    bool isBound(const QWidget* control) const;

    // Puts back the values of the bound fields as they were when the record was loaded.
    void undo();
    // Writes every bound control's shown value into the record buffer (edits not yet finished).
    // False when a value the table refused (too wide for its field) stays only in its control.
    bool flush();
    // Shows the record in the controls and takes it as the state undo returns to.
    void load();

    void cursorNotice(Notice notice, const QString& field) override;

signals:
    // A bound field of the current record was assigned (by a control or by code).
    void fieldChanged(const QString& field);
    // The table moved to or re-read a record.
    void recordChanged();

private:
    struct Binding {
        QPointer<QWidget> control;
        QString field;
        int pos = 0;
        QVariant loaded;
    };
    void show(Binding& b);
    bool write(Binding& b);
    QVariant shown(const Binding& b) const;

    TableCursor* table_ = nullptr;
    std::vector<Binding> bindings_;
    bool showing_ = false;
};

}  // namespace zephor::gui

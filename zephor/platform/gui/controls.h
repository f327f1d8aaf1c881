#pragma once
// The controls the data windows need beyond Qt's own: a combo box filled from a code table with a
// real "no choice" state, a date edit typed in the date country's form with an empty date, a
// progress bar with the position arithmetic the windows use, and a tab control whose pages are
// found by name.
#include "zephor/platform/gui/datetext.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zephor::gui {

// Two values are the same code when their texts agree without surrounding blanks: the code " 5"
// of a code table and the number 5 of a record name the same entry.
bool sameCode(const QVariant& a, const QVariant& b);

class CodeComboBox : public QComboBox {
    Q_OBJECT
public:
    struct Entry {
        QString text;
        QVariant value;
    };

    explicit CodeComboBox(QWidget* parent = nullptr);

    // Fills the list with the rows of a code table in their order (sorted by the shown text when
    // asked).
    void fillUsing(std::vector<Entry> entries, bool sortByText = false);

    // The value of the chosen entry; an invalid QVariant when nothing is chosen.
    QVariant value() const;
    // Chooses the entry with that value; a value that names no entry (or an invalid one) leaves
    // the box with no choice. Returns whether an entry was chosen.
    bool setValue(const QVariant& value);
    void clearChoice();
    bool hasChoice() const { return currentIndex() >= 0; }
    // A box with an edit field: the user may also type a value, which is then the value itself
    // (a text); a typed text that equals an entry's text chooses that entry.
    void setTypedEntry(bool on);

signals:
    void valueChanged(const QVariant& value);

private:
    bool typedSignals_ = false;
};

// A date field: digits and the country's separators, the year in two digits (placed by the
// epoch) or four. Shown as the country's form; the empty date as its pattern of blanks, which
// gives way to the typing when the field takes the focus.
class DateTextEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DateTextEdit(QWidget* parent = nullptr, DateSettings settings = dateSettings());

    // A null date is the empty date.
    void setDate(const QDate& date);
    // The date typed: a null QDate for the empty text, nullopt for a text that is no date.
    std::optional<QDate> date() const;
    // The last good date.
    QDate lastDate() const { return last_; }
    bool isEmptyDate() const;

signals:
    void dateChanged(const QDate& date);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Editing ended: a date is taken; a text that is no date (31 February) is refused with a
    // message, and the field keeps it and the focus so that it can be put right.
    void finish();

    DateSettings settings_;
    QDate last_;
    bool refusing_ = false;
};

// Position arithmetic of the windows' progress bars: a range, a position and a step. A range
// whose top lies below its bottom (a table with no records) shows an empty bar that never moves.
class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);
    void setUnitSize(int unit) { unit_ = unit; }
    int unitSize() const { return unit_; }
    void setRange(int low, int high);
    void setPosition(int position);
    int position() const { return position_; }
    void advance(int steps = 1);

private:
    void show_();

    int low_ = 0, high_ = 100, position_ = 0, unit_ = 1;
};

// Puts a text into an entry as the user sees it: without the trailing blanks that pad a table's
// text to its width (the table pads it again when it stores it). An entry full of blanks would
// take no typing.
void showEntryText(QLineEdit* edit, const QString& text);

// Letters typed into the entry appear, and are kept, in upper case: for the texts that keys are
// built from, which are looked up in upper case.
void typeInUpperCase(QLineEdit* edit);

// Lets an entry take only what a numeric field of that width and decimals holds: a sign, the
// digits before the point and, with decimals, the point and as many digits after it. Other text
// stays visible while it is typed; when the editing ends on it, it is refused with a message and
// the entry gets back the text it had before.
void acceptNumbersOnly(QLineEdit* edit, int width, int decimals);
// The same for every number entry of a form page: entries named "N" and a field's name, where
// `numericField` gives that field's width and decimals (none when it is no number field).
// Whether a number entry under `root` has just refused its text and is about to say why: a save
// started by the same click that ended the editing must not go on with the text put back.
bool refusingNumberEntry(const QWidget* root);
void acceptNumbersInEntries(QWidget* page, const std::function<std::optional<std::pair<int, int>>(const QString& field)>& numericField);

class TabControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent = nullptr);
    // The page's objectName is the tab's name.
    void appendTab(QWidget* page, const QString& caption);
    bool selectTab(const QString& name);
    QWidget* page(const QString& name) const;
    // The Tab key goes from the last field of the pages on to `next` (the window's buttons), in
    // that order: pages added after the buttons were made would otherwise come after them.
    void continueTabOrderWith(const std::vector<QWidget*>& next);
};

}  // namespace zephor::gui

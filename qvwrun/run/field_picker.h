#pragma once
// Field pickers: a list or combo box of the report's fields grouped under one header line per
// table ("ALIAS..."), each table opened or closed by selecting its header; typing a letter jumps
// to the next field of that letter, Space acts like a selection. The query editor picks its fields
// with them.
#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QListWidget;
class QWidget;

namespace qvrun {

struct PickerTable {
    int level = 0;  // table slot, 0 the master
    std::string alias;
};

struct PickerField {
    int number = -1;  // the field's number in the engine
    int level = 0;    // its table; calculated fields are listed under the master
    std::string name, caption;
    bool marked = false;  // '?': a calculated field without a compiled expression
};

// "%c %s": the marker, a blank, then by [Preferences] FieldLists: 0 the name; 1 the caption, else
// the name; 2 "name: caption", else the name.
std::string FieldLineText(char marker, const std::string& name, const std::string& caption, int fieldLists);

struct FieldLine {
    std::string text;
    int number = -1;  // -1 for a table's header line
    int level = 0;
};

// The lines of a picker and the tables' open or closed state, shared by the lists of one dialog.
class FieldGroups {
public:
    FieldGroups(std::vector<PickerTable> tables, std::vector<PickerField> fields, int fieldLists);

    // The lines of the tables that have fields passing `accept`; the table of `select` is opened.
    // `selectedLine`: the line of `select`, else line 1 for a single table, else 0; -1 when
    // `select` is -2 (no selection).
    std::vector<FieldLine> Lines(const std::function<bool(int number)>& accept, int select, int& selectedLine);
    bool Closed(int level) const;
    void Toggle(int level);
    const PickerField* Field(int number) const;
    std::size_t TableCount() const { return tables_.size(); }

private:
    std::vector<PickerTable> tables_;
    std::vector<PickerField> fields_;
    std::vector<int> closed_;
    int fieldLists_;
};

// The line after `from` (wrapping round) that begins with two blanks and `typed` (case ignored);
// -1 when none.
int NextTypedLine(const std::vector<std::string>& lines, int from, char typed);

// One list or combo box bound to the groups: filled, toggled when a header is selected, with the
// keyboard behaviour above.
class FieldPicker : public QObject {
public:
    FieldPicker(FieldGroups& groups, QComboBox* combo, std::function<bool(int)> accept);
    FieldPicker(FieldGroups& groups, QListWidget* list, std::function<bool(int)> accept);

    void Fill(int select);
    // The field of the selected line; -1 for a header or no selection.
    int SelectedField() const;
    bool HeaderSelected() const { return SelectedField() < 0; }
    // Opens or closes the selected header's table; true when one was toggled.
    bool ToggleSelected();
    // Told after every selection change (headers toggled first).
    std::function<void()> changed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Bind();
    // Puts the lines into the control (nothing selected yet).
    void Show(std::vector<FieldLine> lines);
    int Current() const;
    void SetCurrent(int line);
    int Count() const;
    std::string Text(int line) const;
    FieldGroups& groups_;
    QComboBox* combo_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* widget_;
    std::function<bool(int)> accept_;
    std::vector<FieldLine> lines_;
    bool keyMove_ = false;  // a selection moved by Home, End or an arrow opens no table
    bool filling_ = false;
};

}  // namespace qvrun

/*
 * Shows fields grouped under their tables in a combo box or a list, where a table's header line
 * opens and closes its group. FieldGroups decides which lines exist, and FieldPicker puts them
 * into the widget and keeps a copy in lines_, so that a row number leads back to a field number
 * or, with -1, to a header. Two flags steer the signals: filling_ silences them during a refill,
 * and keyMove_ marks a move by keyboard, which must not toggle a header.
 */
#include "qvwrun/run/field_picker.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>

#include <algorithm>
#include <cctype>

#include "qvwrun/output/export/dialog_parts.h"

namespace qvrun {

using qvexport::Q;
using qvexport::S;

// Each line starts with the marker and a blank, so the name or caption begins at index 2, where
// NextTypedLine looks. With fieldLists 2, AMOUNT and caption Total give "AMOUNT: Total" after that
// prefix. An empty caption falls back to the name.
std::string FieldLineText(char marker, const std::string& name, const std::string& caption, int fieldLists) {
    std::string text{marker, ' '};
    if (fieldLists == 1 && !caption.empty()) return text + caption;
    if (fieldLists == 2 && !caption.empty()) return text + name + ": " + caption;
    return text + name;
}

FieldGroups::FieldGroups(std::vector<PickerTable> tables, std::vector<PickerField> fields, int fieldLists)
    : tables_(std::move(tables)), fields_(std::move(fields)), fieldLists_(fieldLists) {}

bool FieldGroups::Closed(int level) const { return std::find(closed_.begin(), closed_.end(), level) != closed_.end(); }

// Only closed levels are stored, so a table that was never toggled counts as open.
void FieldGroups::Toggle(int level) {
    if (Closed(level)) closed_.erase(std::find(closed_.begin(), closed_.end(), level));
    else closed_.push_back(level);
}

const PickerField* FieldGroups::Field(int number) const {
    const auto it = std::find_if(fields_.begin(), fields_.end(), [&](const PickerField& f) { return f.number == number; });
    return it == fields_.end() ? nullptr : &*it;
}

// A select of 0 or more names a field that must be visible: its table is opened if closed, and the
// field is listed even when accept rejects it. With -2 no line is chosen. Other values without a
// match get the default line.
std::vector<FieldLine> FieldGroups::Lines(const std::function<bool(int)>& accept, int select, int& selectedLine) {
    if (const PickerField* f = select >= 0 ? Field(select) : nullptr; f && Closed(f->level)) Toggle(f->level);
    std::vector<FieldLine> lines;
    selectedLine = -1;
    for (const PickerTable& t : tables_) {
        bool header = false;
        for (const PickerField& f : fields_) {
            if (f.level != t.level || !(f.number == select || !accept || accept(f.number))) continue;
            // The header waits for the first accepted field, so a table with none leaves no line
            // at all.
            if (!header) {
                lines.push_back({t.alias.empty() ? std::string() : t.alias + "...", -1, t.level});
                header = true;
            }
            // A closed table ends here, with its header as its single line.
            if (Closed(t.level)) break;
            if (f.number == select) selectedLine = int(lines.size());
            lines.push_back({FieldLineText(f.marked ? '?' : ' ', f.name, f.caption, fieldLists_), f.number, t.level});
        }
    }
    if (select == -2) selectedLine = -1;
    else if (selectedLine < 0 && !lines.empty()) selectedLine = tables_.size() == 1 && lines.size() > 1 ? 1 : 0;
    return lines;
}

int NextTypedLine(const std::vector<std::string>& lines, int from, char typed) {
    const int n = int(lines.size());
    const char wanted = char(std::tolower(static_cast<unsigned char>(typed)));
    for (int step = 1; step <= n; ++step) {
        const int i = ((from < 0 ? -1 : from) + step) % n;
        const std::string& t = lines[std::size_t(i)];
        if (t.size() > 2 && t[0] == ' ' && t[1] == ' ' && std::tolower(static_cast<unsigned char>(t[2])) == wanted) return i;
    }
    return -1;
}

FieldPicker::FieldPicker(FieldGroups& groups, QComboBox* combo, std::function<bool(int)> accept)
    : QObject(combo), groups_(groups), combo_(combo), widget_(combo), accept_(std::move(accept)) {
    Bind();
}

FieldPicker::FieldPicker(FieldGroups& groups, QListWidget* list, std::function<bool(int)> accept)
    : QObject(list), groups_(groups), list_(list), widget_(list), accept_(std::move(accept)) {
    Bind();
}

void FieldPicker::Bind() {
    widget_->installEventFilter(this);
    const auto selected = [this] {
        // Clearing and refilling move the current row, and without this check a refill would
        // toggle headers and report changes by itself.
        if (filling_) return;
        if (!keyMove_) ToggleSelected();
        // The flag covers one signal only, so that the next click on a header toggles again.
        keyMove_ = false;
        if (changed) changed();
    };
    if (combo_) connect(combo_, &QComboBox::activated, this, selected);
    if (combo_) connect(combo_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_ && changed) changed();
    });
    if (list_) connect(list_, &QListWidget::currentRowChanged, this, selected);
}

int FieldPicker::Count() const { return combo_ ? combo_->count() : list_->count(); }
int FieldPicker::Current() const { return combo_ ? combo_->currentIndex() : list_->currentRow(); }
std::string FieldPicker::Text(int line) const { return S(combo_ ? combo_->itemText(line) : list_->item(line)->text()); }

void FieldPicker::SetCurrent(int line) {
    if (combo_) combo_->setCurrentIndex(line);
    else list_->setCurrentRow(line);
}

void FieldPicker::Show(std::vector<FieldLine> lines) {
    lines_ = std::move(lines);
    if (combo_) combo_->clear();
    else list_->clear();
    for (const FieldLine& l : lines_) {
        if (combo_) combo_->addItem(Q(l.text));
        else list_->addItem(Q(l.text));
    }
}

void FieldPicker::Fill(int select) {
    filling_ = true;
    int selectedLine = -1;
    Show(groups_.Lines(accept_, select, selectedLine));
    SetCurrent(selectedLine);
    filling_ = false;
}

// The result is -1 both when nothing is selected and when a header is.
int FieldPicker::SelectedField() const {
    const int line = Current();
    return line < 0 || line >= int(lines_.size()) ? -1 : lines_[std::size_t(line)].number;
}

// Returns false and changes nothing when the current line is a field or there is no line.
bool FieldPicker::ToggleSelected() {
    const int line = Current();
    if (line < 0 || line >= int(lines_.size()) || lines_[std::size_t(line)].number >= 0) return false;
    // A single open table keeps its fields in view.
    const int level = lines_[std::size_t(line)].level;
    if (groups_.TableCount() < 2 && !groups_.Closed(level)) return false;
    groups_.Toggle(level);
    filling_ = true;
    int ignored = -1;
    // The old row number means nothing once lines come or go, so -2 asks for no selection and the
    // header is found again by its level.
    Show(groups_.Lines(accept_, -2, ignored));
    // The header stays selected: an opened table shows its first field next to it.
    int at = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].number < 0 && lines_[i].level == level) at = int(i);
    // In an opened group the selection moves one line down, to the first field, if there is one.
    if (!groups_.Closed(level) && at + 1 < int(lines_.size()) && lines_[std::size_t(at) + 1].number >= 0) ++at;
    SetCurrent(at);
    filling_ = false;
    widget_->setFocus();
    // Choosing a line closes the popup, so it is opened again to show the changed group.
    if (combo_ && widget_->isVisible()) combo_->showPopup();
    return true;
}

bool FieldPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != widget_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Space:
            ToggleSelected();
            if (changed) changed();
            return true;
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // The widget makes the move itself after this returns false; the flag tells the
            // handler in Bind that the row change came from a key.
            keyMove_ = true;
            return false;
        default: break;
    }
    const QString text = key->text();
    // Keys with Ctrl or Alt stay free for shortcuts.
    if (text.size() != 1 || !text[0].isPrint() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
    std::vector<std::string> texts;
    for (int i = 0; i < Count(); ++i) texts.push_back(Text(i));
    const int next = NextTypedLine(texts, Current(), text[0].toLatin1());
    if (next >= 0 && next != Current()) {
        keyMove_ = true;
        SetCurrent(next);
        // A combo box sends no activated signal for a change made by code, so the flag has to be
        // dropped here or it would swallow the next real choice.
        keyMove_ = false;
        if (changed) changed();
    }
    return true;
}

}  // namespace qvrun

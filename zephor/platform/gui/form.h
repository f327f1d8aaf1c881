#pragma once
// Forms are tables of controls: id, kind, name, position and size in dialog units, caption and
// help text. One builder makes the widgets of every window from its table, so that no window
// places its controls by hand. Every control carries its name as objectName.
#include <QFont>
#include <QHash>
#include <QRect>
#include <QString>

#include <span>
#include <string_view>

class QWidget;

namespace zephor::gui {

enum class ControlKind {
    FixedText,      // left-aligned label
    CentredText,    // centred label
    SingleLineEdit,
    MultiLineEdit,
    DateEdit,       // single-line edit for a date in the date country's form
    PushButton,
    DefaultButton,  // push button that Enter presses
    CheckBox,
    RadioButton,
    ComboBox,       // CodeComboBox
    GroupBox,
    TabControl,
    ProgressBar,
    Placeholder,    // an empty area a window fills itself (a grid, a sub-form)
    Picture,
};

enum ControlFlag : unsigned {
    Hidden = 1u << 0,
    Disabled = 1u << 1,
    ReadOnly = 1u << 2,
};

struct ControlSpec {
    int id = 0;
    ControlKind kind = ControlKind::FixedText;
    std::string_view name;
    int x = 0, y = 0, width = 0, height = 0;  // dialog units
    std::string_view caption;
    std::string_view help;
    unsigned flags = 0;
    int textLimit = 0;  // edits: maximum length, 0 for none
};

struct FormSpec {
    std::string_view name;
    std::string_view caption;
    int width = 0, height = 0;  // dialog units
    std::span<const ControlSpec> controls;
};

// The font of every form. The layouts were drawn for a narrow sans-serif screen font; in a wider
// face their labels run past their boxes. A condensed sans at the application's size keeps the
// texts inside the layouts; where none is installed the usual sans stands in.
QFont formFont();

// Dialog units: a horizontal unit is a quarter of the average character width of the form's
// font, a vertical unit an eighth of its height.
struct DialogUnits {
    int baseX = 8;
    int baseY = 16;

    static DialogUnits fromFont(const QFont& font);
    int toX(int du) const { return (du * baseX + 2) / 4; }
    int toY(int du) const { return (du * baseY + 4) / 8; }
    QRect toPixels(int x, int y, int w, int h) const { return {toX(x), toY(y), toX(w), toY(h)}; }
};

// The controls of one built form, by name (case-insensitive) and by id.
class Form {
public:
    QWidget* control(const QString& name) const { return byName_.value(name.toUpper()); }
    QWidget* control(int id) const { return byId_.value(id); }
    template <class T>
    T* control(const QString& name) const {
        return qobject_cast<T*>(control(name));
    }
    const QHash<QString, QWidget*>& all() const { return byName_; }

private:
    friend Form buildForm(QWidget*, const FormSpec&, DialogUnits);
    QHash<QString, QWidget*> byName_;
    QHash<int, QWidget*> byId_;
};

// Creates the controls of the form as children of parent, sizes parent to the form and sets its
// caption when the form has one.
Form buildForm(QWidget* parent, const FormSpec& form, DialogUnits units);

// Widens a built control towards the width it wants, as far as the room to its right is free: up
// to the next control beside it, the frame around it or the edge of its window. Never narrows.
void widenIntoFreeRoom(QWidget* control, int wantedWidth);

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace zephor::gui

#include "zephor/platform/gui/form.h"

#include "zephor/platform/gui/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace zephor::gui {

QFont formFont() {
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("DejaVu Sans")});
    return font;
}

DialogUnits DialogUnits::fromFont(const QFont& font) {
    const QFontMetrics fm(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int avg = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
    return {std::max(avg, 1), std::max(fm.height(), 1)};
}

namespace {

QWidget* make(const ControlSpec& c, QWidget* parent) {
    const QString caption = qs(c.caption);
    switch (c.kind) {
    case ControlKind::FixedText: {
        auto* w = new QLabel(caption, parent);
        return w;
    }
    case ControlKind::CentredText: {
        auto* w = new QLabel(caption, parent);
        w->setAlignment(Qt::AlignCenter);
        w->setWordWrap(true);
        return w;
    }
    case ControlKind::SingleLineEdit: {
        auto* w = new QLineEdit(caption, parent);
        if (c.textLimit > 0) w->setMaxLength(c.textLimit);
        if (c.flags & ReadOnly) w->setReadOnly(true);
        return w;
    }
    case ControlKind::MultiLineEdit: {
        auto* w = new QPlainTextEdit(caption, parent);
        if (c.flags & ReadOnly) w->setReadOnly(true);
        return w;
    }
    case ControlKind::DateEdit: {
        auto* w = new DateTextEdit(parent);
        if (c.flags & ReadOnly) w->setReadOnly(true);
        return w;
    }
    case ControlKind::PushButton:
    case ControlKind::DefaultButton: {
        auto* w = new QPushButton(caption, parent);
        w->setAutoDefault(false);
        w->setDefault(c.kind == ControlKind::DefaultButton);
        return w;
    }
    case ControlKind::CheckBox: return new QCheckBox(caption, parent);
    case ControlKind::RadioButton: return new QRadioButton(caption, parent);
    case ControlKind::ComboBox: return new CodeComboBox(parent);
    case ControlKind::GroupBox: return new QGroupBox(caption, parent);
    case ControlKind::TabControl: return new TabControl(parent);
    case ControlKind::ProgressBar: return new ProgressBar(parent);
    case ControlKind::Placeholder: return new QWidget(parent);
    case ControlKind::Picture: {
        auto* w = new QLabel(parent);
        w->setAlignment(Qt::AlignCenter);
        return w;
    }
    }
    return new QWidget(parent);
}

}  // namespace

Form buildForm(QWidget* parent, const FormSpec& form, DialogUnits units) {
    Form out;
    if (form.width > 0 && form.height > 0) parent->resize(units.toX(form.width), units.toY(form.height));
    if (!form.caption.empty()) parent->setWindowTitle(qs(form.caption));
    // Group boxes first, so that they lie beneath the controls they frame.
    for (int pass = 0; pass < 2; ++pass) {
        for (const ControlSpec& c : form.controls) {
            if ((c.kind == ControlKind::GroupBox) != (pass == 0)) continue;
            QWidget* w = make(c, parent);
            w->setObjectName(qs(c.name));
            w->setGeometry(units.toPixels(c.x, c.y, c.width, c.height));
            w->setProperty("drawnWidth", w->width());
            if (c.kind == ControlKind::ComboBox) {
                // A form gives a combo box the height of its opened list; closed it is one line.
                auto* box = static_cast<QComboBox*>(w);
                const int line = std::max(box->sizeHint().height(), 1);
                // Opened, a list shows at least fifteen entries: most code lists whole.
                box->setMaxVisibleItems(std::max(15, units.toY(c.height) / line));
                box->resize(box->width(), line);
            }
            if (!c.help.empty()) {
                w->setStatusTip(qs(c.help));
                w->setToolTip(qs(c.help));
            }
            if (c.flags & Disabled) w->setEnabled(false);
            if (c.flags & Hidden) w->setVisible(false);
            out.byName_.insert(qs(c.name).toUpper(), w);
            if (c.id != 0) out.byId_.insert(c.id, w);
        }
    }
    // Tab order follows the table, as the controls of a form resource do.
    QWidget* prev = nullptr;
    for (const ControlSpec& c : form.controls) {
        QWidget* w = out.control(qs(c.name));
        if (!w || !(w->focusPolicy() & Qt::TabFocus)) continue;
        if (prev) QWidget::setTabOrder(prev, w);
        prev = w;
    }
    return out;
}

namespace {

// How far a control may grow to the right: to the control beside it, or its frame's edge.
int freeRoomEnd(QWidget* control) {
    QWidget* parent = control->parentWidget();
    const QRect at = control->geometry();
    constexpr int gap = 8;
    int limit = parent->width() - gap;  // first column the control may not reach
    for (QObject* o : parent->children()) {
        auto* sibling = qobject_cast<QWidget*>(o);
        if (!sibling || sibling == control || sibling->isWindow()) continue;
        const QRect r = sibling->geometry();
        if (qobject_cast<QGroupBox*>(sibling) && r.contains(at))
            limit = std::min(limit, r.x() + r.width() - gap);  // stays inside its frame
        else if (r.top() <= at.bottom() && r.bottom() >= at.top() && r.left() > at.left())
            limit = std::min(limit, r.x() - gap);  // stops short of the control beside it
    }
    return limit;
}

void widenOne(QWidget* control, int wantedWidth) {
    const int width = std::min(wantedWidth, freeRoomEnd(control) - control->x());
    if (width > control->width()) control->resize(width, control->height());
}

// Lists the form drew alike, one under the other: same kind, left edge, height and drawn width.
std::vector<QWidget*> columnMates(QWidget* control) {
    std::vector<QWidget*> mates;
    const QVariant drawn = control->property("drawnWidth");
    if (!drawn.isValid()) return mates;
    for (QObject* o : control->parentWidget()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w != control && w->metaObject() == control->metaObject() && w->x() == control->x() &&
            w->height() == control->height() && w->property("drawnWidth") == drawn)
            mates.push_back(w);
    }
    return mates;
}

}  // namespace

void widenIntoFreeRoom(QWidget* control, int wantedWidth) {
    if (!control->parentWidget()) return;
    // Lists drawn alike one under the other stay alike: each takes the widest one's width, as
    // far as its own room goes.
    const std::vector<QWidget*> mates = columnMates(control);
    for (QWidget* m : mates) wantedWidth = std::max(wantedWidth, m->width());
    if (wantedWidth <= control->width()) return;
    widenOne(control, wantedWidth);
    for (QWidget* m : mates) widenOne(m, control->width());
}

}  // namespace zephor::gui

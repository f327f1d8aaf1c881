#include "zephor/platform/gui/controls.h"

#include "zephor/platform/gui/form.h"
#include "zephor/platform/gui/prompt.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

#include <algorithm>

namespace zephor::gui {

namespace {
QString codeText(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return QString::number(v.toDouble());
    return v.toString().trimmed();
}
}  // namespace

bool sameCode(const QVariant& a, const QVariant& b) {
    if (!a.isValid() || !b.isValid()) return false;
    return codeText(a) == codeText(b);
}

CodeComboBox::CodeComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setCurrentIndex(-1);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) { emit valueChanged(value()); });
}

void CodeComboBox::fillUsing(std::vector<Entry> entries, bool sortByText) {
    if (sortByText)
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.text < b.text; });
    const QSignalBlocker block(this);
    clear();
    for (const Entry& e : entries) addItem(e.text, e.value);
    setCurrentIndex(-1);
    // A box drawn narrower than its texts shows its choice cut off; where the form leaves room
    // beside it, it takes what its longest text needs.
    int text = 0;
    for (const Entry& e : entries) text = std::max(text, fontMetrics().horizontalAdvance(e.text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QSize wanted = style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, height()), this);
    widenIntoFreeRoom(this, wanted.width());
}

void CodeComboBox::setTypedEntry(bool on) {
    setEditable(on);
    if (on && !typedSignals_) {
        setInsertPolicy(QComboBox::NoInsert);
        connect(this, &QComboBox::editTextChanged, this, [this](const QString&) { emit valueChanged(value()); });
        typedSignals_ = true;
    }
    clearChoice();
}

void CodeComboBox::clearChoice() {
    setCurrentIndex(-1);
    if (isEditable()) setEditText(QString());
}

QVariant CodeComboBox::value() const {
    const int i = currentIndex();
    if (!isEditable()) return i >= 0 ? itemData(i) : QVariant();
    const QString text = currentText();
    if (i >= 0 && itemText(i) == text) return itemData(i);
    const int match = findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (match >= 0 && !text.isEmpty()) return itemData(match);
    return text.trimmed().isEmpty() ? QVariant() : QVariant(text);
}

bool CodeComboBox::setValue(const QVariant& value) {
    for (int i = 0; i < count(); ++i) {
        if (sameCode(itemData(i), value)) {
            setCurrentIndex(i);
            return true;
        }
    }
    clearChoice();
    // A value typed earlier comes back as typed.
    if (isEditable() && value.isValid() && !value.toString().trimmed().isEmpty()) setEditText(value.toString());
    return false;
}

DateTextEdit::DateTextEdit(QWidget* parent, DateSettings settings) : QLineEdit(parent), settings_(settings) {
    // Digits, separators and blanks; every such text may end the editing, so that a text that is
    // no date is answered with a message instead of being dropped.
    const QString sep = QRegularExpression::escape(QString(dateSeparator(settings_)));
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 %1]{0,12}").arg(sep)), this));
    setText(emptyDateText(settings_));
    connect(this, &QLineEdit::editingFinished, this, &DateTextEdit::finish);
}

void DateTextEdit::setDate(const QDate& date) {
    last_ = date.isValid() ? date : QDate();
    setText(dateToText(last_, settings_));
}

std::optional<QDate> DateTextEdit::date() const { return textToDate(displayText(), settings_); }

bool DateTextEdit::isEmptyDate() const {
    const auto d = date();
    return d && !d->isValid();
}

void DateTextEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (!isReadOnly() && isEmptyDate()) clear();
}

void DateTextEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (text().trimmed().isEmpty()) setText(emptyDateText(settings_));
}

void DateTextEdit::finish() {
    if (refusing_) return;
    const auto d = date();
    if (!d) {
        refusing_ = true;
        textBox(this, QStringLiteral("Date"),
                QStringLiteral("\"%1\" is not a date. Type the date as %2, the year in two or four digits.")
                    .arg(text().trimmed(), dateFormHint(settings_)),
                BoxIcon::Stop, BoxButtons::Ok);
        refusing_ = false;
        setFocus();
        return;
    }
    if (!d->isValid()) setText(emptyDateText(settings_));
    if (*d != last_) {
        last_ = *d;
        emit dateChanged(last_);
    }
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    show_();
}

void ProgressBar::setRange(int low, int high) {
    low_ = low;
    high_ = high;
    show_();
}

void ProgressBar::setPosition(int position) {
    position_ = position;
    show_();
}

void ProgressBar::advance(int steps) {
    position_ += steps;
    show_();
}

void ProgressBar::show_() {
    if (high_ < low_) {
        QProgressBar::setRange(0, 1);
        QProgressBar::setValue(0);
        return;
    }
    QProgressBar::setRange(low_, high_);
    QProgressBar::setValue(std::clamp(position_, low_, high_));
}

TabControl::TabControl(QWidget* parent) : QTabWidget(parent) {}

void TabControl::appendTab(QWidget* page, const QString& caption) { addTab(page, caption); }

bool TabControl::selectTab(const QString& name) {
    QWidget* p = page(name);
    if (!p) return false;
    setCurrentWidget(p);
    return true;
}

QWidget* TabControl::page(const QString& name) const {
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName().compare(name, Qt::CaseInsensitive) == 0) return widget(i);
    return nullptr;
}

void TabControl::continueTabOrderWith(const std::vector<QWidget*>& next) {
    QWidget* last = this;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w)) last = w;
    for (QWidget* w : next) {
        if (!w) continue;
        QWidget::setTabOrder(last, w);
        last = w;
    }
}

void showEntryText(QLineEdit* edit, const QString& text) {
    if (!edit) return;
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == u' ') --n;
    edit->setText(text.left(n));
}

namespace {

// Keeps whatever is typed, so that a wrong character is seen instead of silently dropped ("0.4"
// would otherwise become "04"); the text counts as a number only when it matches the field.
class NumberValidator : public QRegularExpressionValidator {
public:
    using QRegularExpressionValidator::QRegularExpressionValidator;
    State validate(QString& input, int& pos) const override {
        const State state = QRegularExpressionValidator::validate(input, pos);
        return state == Invalid ? Intermediate : state;
    }
};

// When editing of a number entry ends on a text that is no number of its field, the entry gets
// back the text it had when the editing began (so that nothing else reads the wrong one), the
// user is told why, and the entry keeps the focus.
class NumberEntryCheck : public QObject {
public:
    static constexpr auto kName = "numberEntryCheck";
    NumberEntryCheck(QLineEdit* edit, int whole, int decimals)
        : QObject(edit), edit_(edit), whole_(whole), decimals_(decimals) {
        setObjectName(QString::fromLatin1(kName));
        edit->installEventFilter(this);
        // A text put in by the program (a record shown) is the one to go back to, as is the
        // text when the editing began.
        before_ = edit->text();
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (!edit_->isModified()) before_ = edit_->text();
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != edit_) return false;
        if (event->type() == QEvent::FocusIn) {
            if (!refusing_) before_ = edit_->text();
        } else if (event->type() == QEvent::FocusOut) {
            refuseWrongText();
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && refuseWrongText()) return true;
        }
        return false;
    }

private:
    bool refuseWrongText() {
        if (refusing_ || edit_->isReadOnly() || edit_->hasAcceptableInput()) return false;
        const QString typed = edit_->text().trimmed();
        edit_->setText(before_);
        refusing_ = true;
        // A minus sign takes one of the places before the point, as the field stores it.
        const QString sign = whole_ <= 1 ? QString()
                             : decimals_ == 0
                                 ? QStringLiteral(" A minus sign takes the place of one of them.")
                                 : QStringLiteral(" A minus sign takes the place of one digit before the point.");
        QString text =
            decimals_ == 0
                ? QStringLiteral("\"%1\" is not a whole number. This field takes digits only, at most %2 of them.")
                      .arg(typed)
                      .arg(whole_)
                : QStringLiteral(
                      "\"%1\" is not a number of this field. It takes at most %2 digits before the point and %3 after "
                      "it.")
                      .arg(typed)
                      .arg(whole_)
                      .arg(decimals_);
        if (decimals_ == 0 && QRegularExpression(QStringLiteral("^-?\\d+$")).match(typed).hasMatch())
            text =
                QStringLiteral("\"%1\" is too long for this field. It takes at most %2 digits.").arg(typed).arg(whole_);
        text += sign;
        // The box is shown once the focus has settled, outside the focus change that ended the
        // editing.
        QTimer::singleShot(0, this, [this, text] {
            stopBox(edit_, decimals_ == 0 ? QStringLiteral("Whole number") : QStringLiteral("Number"), text);
            refusing_ = false;
            edit_->setFocus();
            edit_->selectAll();
        });
        return true;
    }

public:
    bool refusing() const { return refusing_; }

private:
    QLineEdit* edit_;
    int whole_;
    int decimals_;
    QString before_;
    bool refusing_ = false;
};

}  // namespace

void acceptNumbersOnly(QLineEdit* edit, int width, int decimals) {
    if (!edit) return;
    const int whole = std::max(width - (decimals > 0 ? decimals + 1 : 0), 1);
    // The sign is one of the field's places: "-123" fills a whole part of four.
    QString pattern =
        whole > 1 ? QStringLiteral("(-\\d{0,%1}|\\d{0,%2})").arg(whole - 1).arg(whole) : QStringLiteral("\\d{0,1}");
    if (decimals > 0) pattern += QStringLiteral("(\\.\\d{0,%1})?").arg(decimals);
    // An entry told again takes the latest field's width.
    delete edit->findChild<QObject*>(QString::fromLatin1(NumberEntryCheck::kName), Qt::FindDirectChildrenOnly);
    edit->setValidator(new NumberValidator(QRegularExpression(pattern), edit));
    new NumberEntryCheck(edit, whole, decimals);
}

bool refusingNumberEntry(const QWidget* root) {
    if (!root) return false;
    for (QLineEdit* e : root->findChildren<QLineEdit*>()) {
        auto* check = e->findChild<QObject*>(QString::fromLatin1(NumberEntryCheck::kName), Qt::FindDirectChildrenOnly);
        if (check && static_cast<NumberEntryCheck*>(check)->refusing()) return true;
    }
    return false;
}

namespace {
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};
}  // namespace

void typeInUpperCase(QLineEdit* edit) {
    if (edit) edit->setValidator(new UpperCaseValidator(edit));
}

void acceptNumbersInEntries(QWidget* page, const std::function<std::optional<std::pair<int, int>>(const QString&)>& numericField) {
    if (!page) return;
    for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
        if (!e->objectName().startsWith(u'N')) continue;
        if (const auto f = numericField(e->objectName().mid(1))) acceptNumbersOnly(e, f->first, f->second);
    }
}

}  // namespace zephor::gui

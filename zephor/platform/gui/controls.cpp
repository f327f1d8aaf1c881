#include "zephor/platform/gui/controls.h"

#include "zephor/platform/gui/cursor.h"
#include "zephor/platform/gui/form.h"
#include "zephor/platform/gui/prompt.h"

#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionComboBox>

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

void CodeComboBox::fillUsing(TableCursor& table, const QString& textField, const QString& valueField, bool sortByText) {
    std::vector<Entry> entries;
    const int saved = table.recNo();
    const bool wasEof = table.eof();
    table.suspendNotification();
    for (table.goTop(); !table.eof(); table.skip(1))
        entries.push_back({table.fieldGet(textField).toString().trimmed(), table.fieldGet(valueField)});
    if (wasEof)
        table.goBottom(), table.skip(1);
    else
        table.goTo(saved);
    table.resetNotification();
    fillUsing(std::move(entries), sortByText);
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

void showEntryText(QLineEdit* edit, const QString& text) {
    if (!edit) return;
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == u' ') --n;
    edit->setText(text.left(n));
}

void acceptNumbersOnly(QLineEdit* edit, int width, int decimals) {
    if (!edit) return;
    const int whole = std::max(width - (decimals > 0 ? decimals + 1 : 0), 1);
    QString pattern = QStringLiteral("-?\\d{0,%1}").arg(whole);
    if (decimals > 0) pattern += QStringLiteral("(\\.\\d{0,%1})?").arg(decimals);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
}

void acceptNumbersInEntries(QWidget* page, const std::function<std::optional<std::pair<int, int>>(const QString&)>& numericField) {
    if (!page) return;
    for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
        if (!e->objectName().startsWith(u'N')) continue;
        if (const auto f = numericField(e->objectName().mid(1))) acceptNumbersOnly(e, f->first, f->second);
    }
}

}  // namespace zephor::gui

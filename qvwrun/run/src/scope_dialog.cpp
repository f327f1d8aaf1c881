/*
 * Asks for the start and end of the range of master table records a report covers, and holds the
 * rules behind that question. The key bits of the master's index decide the value type, the
 * direction and the hint text. The dialog keeps type, direction and a flag for whether the type is
 * known, and rebuilds the hint from them on each click of a choice. Accepting expands short years
 * in dates, stores both ends and lets an optional check refuse them. A separate function settles
 * which table serves as master when a container is named.
 */
#include "qvwrun/run/scope_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <tuple>

#include "qvwrun/output/export/dialog_parts.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/run/dialog_support.h"

namespace qvrun {

namespace {

using qvexport::Named;
using qvexport::Q;
using qvexport::S;

constexpr int kScopeValueLength = 249;

}  // namespace

// Only the low four bits name the type, so 0x12, a descending date key, gives the date type. No
// bit or several at once, such as 0 or 3, leave the previous type in place.
int ScopeTypeOf(int keyBits, int previous) {
    switch (keyBits & 0x0F) {
        case 1: return SCOPE_ALPHANUMERIC;
        case 2: return SCOPE_DATE;
        case 4: return SCOPE_NUMERIC;
        case 8: return SCOPE_DATETIME;
        default: return previous;
    }
}

// The hint has two parts: an example text for the type and a closing text for the direction.
// Nothing is shown unless at least one end is a typed value. While the type is not known, the
// numeric text is used whatever scopeType says.
std::string ScopeHint(bool valueChosen, bool typed, int scopeType, bool descending, const std::string& dateOrder) {
    if (!valueChosen) return {};
    std::string hint;
    if (!typed || scopeType == SCOPE_NUMERIC) hint = qvreport::FormatMessage(198);
    else if (scopeType == SCOPE_DATE) hint = qvreport::FormatMessage(197, dateOrder);
    else if (scopeType == SCOPE_ALPHANUMERIC) hint = qvreport::FormatMessage(196);
    // The date-time hint has no text of its own.
    return hint + std::string(qvreport::MessageText(descending ? 204 : 203));
}

// Text of up to four characters is returned as it is. Longer text is wrapped in braces because the
// year expansion works on a date literal; the braces are taken off again afterwards. If the
// expansion reports false, the caller gets its own text back.
std::string ExpandScopeYear(const std::string& text, const qvexpr::QvDateOrder& order) {
    if (text.size() <= 4) return text;
    std::string literal = "{" + text + "}";
    if (!qvexpr::ExpandDateLiteralYears(literal, order, false)) return text;
    return literal.substr(1, literal.size() - 2);
}

// Returns 0 when the master table can be used and 1 when it cannot, and may change the choice on
// the way. Refusals go through tell, if there is one, with the message id and its text.
int CheckMasterTableType(MasterTableChoice& m, bool allowContainer, const std::function<std::string()>& choose,
                         const std::function<void(int, const std::string&)>& tell) {
    const auto endsWith = [](const std::string& name, const char* ext) {
        return name.size() >= 3 && qvvalues::EqualNoCase(std::string_view(name).substr(name.size() - 3), ext);
    };
    const auto refuse = [&](int id) {
        if (tell) tell(id, std::string(qvreport::MessageText(id)));
        return 1;
    };
    if (!endsWith(m.masterName, "DBC")) {
        // A plain table drops any container mark left from before, unless several tables are in
        // use: marked with 1 table it is accepted and unmarked, marked with 2 it is refused.
        if (!m.containerMark || m.tables < 2) {
            m.containerMark = false;
            m.containerTable.clear();
            return 0;
        }
        return refuse(1183);
    }
    if (!allowContainer) return refuse(1183);
    // The table is asked for unless several tables are in use, the present master file is a DBF
    // and dbfMark is off; that one combination is refused with 1182. An empty choice counts as
    // cancelled: it returns 1 without a message and leaves the choice as it was.
    if (m.dbfMark || m.masterFile.empty() || !endsWith(m.masterFile, "DBF") || m.tables < 2) {
        const std::string table = choose ? choose() : std::string();
        if (table.empty()) return 1;
        m.masterName = table;
        m.containerMark = true;
        return 0;
    }
    return refuse(1182);
}

ScopeDialog::ScopeDialog(const std::string& caption, const ScopeMaster& master, const qvexpr::QvDateOrder& dateOrder,
                         QWidget* owner)
    : QDialog(owner), order_(dateOrder) {
    setWindowTitle(Q(caption));
    SetHelpContext(this, 1003);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    // Fills the member pointers through references and gives three ids in a row: 203 makes the
    // table button 203, the value button 204 and the edit 205. Each pair sits in its own group
    // box, so Qt keeps the start choice and the end choice independent of each other.
    const auto group = [&](const char* title, QRadioButton*& table, QRadioButton*& value, const char* valueText, QLineEdit*& edit,
                           int ids) {
        auto* box = new QGroupBox(QString::fromLatin1(title));
        auto* grid = new QGridLayout(box);
        table = Named(new QRadioButton, ids);
        value = Named(new QRadioButton(QString::fromLatin1(valueText)), ids + 1);
        edit = Named(new QLineEdit, ids + 2);
        edit->setMaxLength(kScopeValueLength);
        grid->addWidget(table, 0, 0, 1, 2);
        grid->addWidget(value, 1, 0);
        grid->addWidget(edit, 1, 1);
        row->addWidget(box);
    };
    group("Starting Scope", tableStart_, startValue_, "&Start Value:", lowEdit_, 203);
    group("Ending Scope", tableEnd_, endValue_, "End &Value:", highEdit_, 206);
    layout->addLayout(row);
    hint_ = Named(new QLabel, 217);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);
    OkCancelRow(this, layout);

    // The direction bit counts only when an index is named.
    descending_ = !master.index.empty() && (master.keyBits & 0x10);
    type_ = ScopeTypeOf(master.table.empty() ? 0 : master.keyBits, type_);
    // Stays false for a table whose key type is not known, until the user clicks one of the four
    // choices.
    typed_ = !master.table.empty() && (master.keyBits & 0x0F) != 0;
    // For a descending index the table begins at its end.
    tableStart_->setText(Q(std::string(qvreport::MessageText(descending_ ? 202 : 201))));
    tableEnd_->setText(Q(std::string(qvreport::MessageText(descending_ ? 201 : 202))));
    // Without a master table there is nothing to limit: both ends rest on the table's own and all
    // the controls are disabled.
    if (master.table.empty()) {
        tableStart_->setChecked(true);
        tableEnd_->setChecked(true);
        for (QWidget* w : std::initializer_list<QWidget*>{tableStart_, startValue_, tableEnd_, endValue_, lowEdit_, highEdit_})
            w->setEnabled(false);
    } else {
        lowEdit_->setText(Q(master.low));
        highEdit_->setText(Q(master.high));
        (master.low.empty() ? tableStart_ : startValue_)->setChecked(true);
        (master.high.empty() ? tableEnd_ : endValue_)->setChecked(true);
        lowEdit_->setEnabled(!master.low.empty());
        highEdit_->setEnabled(!master.high.empty());
    }
    ShowHint();
    // Choosing an end of the table empties its value; choosing a value opens its edit.
    for (auto [table, value, edit] : {std::tuple{tableStart_, startValue_, lowEdit_}, std::tuple{tableEnd_, endValue_, highEdit_}}) {
        // Only a user's click emits this signal, not setChecked, so the stored values set above
        // are not wiped. The edit is captured by value because the loop's variables are gone when
        // the click comes.
        connect(table, &QRadioButton::clicked, this, [this, edit = edit] {
            edit->clear();
            edit->setEnabled(false);
            typed_ = true;
            ShowHint();
        });
        connect(value, &QRadioButton::clicked, this, [this, edit = edit] {
            edit->setEnabled(true);
            edit->setFocus();
            typed_ = true;
            ShowHint();
        });
    }
}

void ScopeDialog::ShowHint() {
    hint_->setText(Q(ScopeHint(startValue_->isChecked() || endValue_->isChecked(), typed_, type_, descending_,
                               qvexpr::DateOrderText(order_))));
}

// Both ends are cut to the length limit, and dates then get their years expanded, with the edit
// showing the new text. The values are stored before the check runs, so after a refusal low_ and
// high_ already hold the refused input while the dialog stays open with the focus on the start
// value.
void ScopeDialog::accept() {
    for (QLineEdit* edit : {lowEdit_, highEdit_}) {
        std::string text = S(edit->text()).substr(0, kScopeValueLength);
        if (type_ == SCOPE_DATE || type_ == SCOPE_DATETIME) {
            const std::string expanded = ExpandScopeYear(text, order_);
            if (expanded != text) edit->setText(Q(expanded));
            text = expanded;
        }
        (edit == lowEdit_ ? low_ : high_) = text;
    }
    if (check && !check(low_, high_)) {
        lowEdit_->setFocus();
        return;
    }
    QDialog::accept();
}

}  // namespace qvrun

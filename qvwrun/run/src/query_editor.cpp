/*
 * Edits the record selection of a report as a list of rule lines and stores it as query code
 * again. EditReportQuery collects the fields, turns the stored code into lines and runs
 * QueryListDialog, which opens QueryRuleDialog for each line inserted, appended or edited; that
 * dialog can open CompareFieldDialog to put a field's name into the value. A line is checked when
 * its own dialog is confirmed, and the lines are checked together on OK. The dialogs work with the
 * engine's field numbers, and EditReportQuery translates them from and to the report's.
 */
#include "qvwrun/run/query_editor.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "qvwrun/output/export/dialog_parts.h"
#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/datetext.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/engine/report_job.h"
#include "qvwrun/run/dialog_support.h"
#include "qvwrun/run/message_dialog.h"

namespace qvrun {

namespace {

using qvexport::Named;
using qvexport::Q;
using qvexport::S;

// One more than the largest limit ValueLimit gives the box.
constexpr int kValueLength = 530;

std::string Text(int id) { return std::string(qvreport::MessageText(id)); }

// The check texts: code n is text 899 + n.
std::string CheckText(int code) { return qvscan::QueryCheckText(code); }

QPushButton* Button(const char* text, int id) { return Named(new QPushButton(QString::fromLatin1(text)), id); }

// A box of the editor: told to `tell` when one is set (the tests), else shown over `owner`.
void Tell(const std::function<void(int, const std::string&)>& tell, QWidget* owner, int id, const std::string& text,
          const std::string& caption, int kind) {
    if (tell) tell(id, text);
    else RuntimeMessageBox(owner, text, caption, kind);
}

// Makes `plain` an ordinary button again and OK the default.
void RestoreDefault(QPushButton* plain, QPushButton* ok) {
    plain->setDefault(false);
    // An auto-default button becomes the default while it has the focus, and Enter would then
    // press it and not OK.
    plain->setAutoDefault(false);
    ok->setDefault(true);
}

}  // namespace

// The comparisons offered for a field's kind. A code's text is message 249 + code, and codes 7 to
// 10 take a list of values. The position in this vector is the row in the comparison box, so row 2
// is code 9 for a memo field but code 3 for a numeric one.
std::vector<int> ComparisonCodes(std::uint32_t kind) {
    if (kind == qvvalues::FT_LOGICAL) return {1, 2};
    if (kind == qvvalues::FT_MEMO) return {1, 2, 9, 10};
    return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
}

// The longest value the box accepts. The list comparisons 7 to 10 get the larger limit; with no
// comparison chosen the code is 0 and the smaller one applies.
int ValueLimit(int comparison) { return comparison >= 7 && comparison <= 10 ? 529 : 52; }

// Checks each item of a comma list against 52 characters. In "ab,cde" the first item measures 2
// and the second 4, as its comma counts. So 52 characters pass as the first item, while a later
// item may have only 51. An empty value passes.
bool CheckListItemLengths(const std::string& value) {
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t comma = value.find(',', start + (first ? 0 : 1));
        // The first item counts alone, the others with the comma before them.
        const std::size_t end = comma == std::string::npos ? value.size() : comma;
        if (end - start > 52) return false;
        // A comma at the very end closes the list; no empty item is measured after it.
        if (comma == std::string::npos || comma + 1 == value.size()) return true;
        start = comma;
        first = false;
    }
}

// Counts the parentheses in a box that may hold nothing else: "((" gives 2, an empty text 0, and
// any other character, even a blank, gives -1.
int ParenthesisCount(const std::string& text, char paren) {
    if (text.find_first_not_of(paren) != std::string::npos) return -1;
    return int(text.size());
}

// Negative numbers are markers and not fields: -1 stands for an unknown field and -2 for none, and
// both give null. The pointer refers into fields_, so it holds only as long as this object.
const QueryField* QueryFields::Find(int number) const {
    if (number < 0) return nullptr;
    const auto it = std::find_if(fields_.begin(), fields_.end(), [&](const QueryField& f) { return f.number == number; });
    return it == fields_.end() ? nullptr : &*it;
}

// Puts the alias in front as soon as the report has more than one table, whether or not the name
// is unique: with alias CUST, the field CITY reads CUST->CITY. A field without a table keeps its
// bare name.
std::string QueryFields::Qualified(const QueryField& f) const {
    return tables_ > 1 && f.table >= 0 ? f.alias + "->" + f.name : f.name;
}

// True when another field has the same name, upper and lower case taken as equal. With a single
// table no alias is needed, so the search is skipped.
bool QueryFields::Ambiguous(const QueryField& f) const {
    if (tables_ <= 1) return false;
    return std::any_of(fields_.begin(), fields_.end(), [&](const QueryField& o) {
        return o.number != f.number && qvvalues::EqualNoCase(o.name, f.name);
    });
}

// Tells whether a rule's field can be compared with the candidate. The kinds must be equal, with
// one exception: a memo field can be compared with a character field under comparisons 1 and 2.
// Memo fields and the rule's own field are refused before that.
bool QueryFields::CompareCandidate(const QueryField& candidate, const QueryField& rule, int comparison) const {
    if (candidate.number == rule.number || candidate.kind == qvvalues::FT_MEMO || !candidate.ruleCandidate)
        return false;
    if (candidate.kind == rule.kind) return true;
    return rule.kind == qvvalues::FT_MEMO && candidate.kind == qvvalues::FT_CHARACTER &&
           (comparison == 1 || comparison == 2);
}

std::string RuleListText(const qvscan::QvQueryLine& line, const QueryFields& fields) {
    std::string out;
    if (line.connector == 1) out += Text(118) + " ";
    if (line.connector == 2) out += Text(223) + " ";
    out.append(line.openParens, '(');
    const QueryField* field = fields.Find(line.field);
    out += field ? fields.Qualified(*field) : "???";
    out += line.comparison == 13 || line.comparison == 14 ? std::string(" ") : Text(245);
    if (line.comparison >= 1 && line.comparison <= 14) out += Text(249 + line.comparison);
    out += ' ';
    // A compared field comes first, then the unknown marker -1, then the typed text. An empty
    // value is written out by kind: {} for dates, a pair of quotes for other kinds, and nothing
    // for a numeric field.
    if (const QueryField* other = fields.Find(line.valueField)) out += fields.Qualified(*other);
    else if (line.valueField == -1) out += "???";
    else if (!line.valueText.empty()) out += line.valueText;
    else if (field && (field->kind == qvvalues::FT_DATE || field->kind == qvvalues::FT_DATETIME)) out += "{}";
    else if (!field || field->kind != qvvalues::FT_NUMERIC) out += "\"\"";
    out.append(line.closeParens, ')');
    return out;
}

// ---- The rule list.

QueryListDialog::QueryListDialog(std::vector<qvscan::QvQueryLine> lines, const QueryFields& fields, FieldGroups& groups,
                                 qvscan::QvQueryRules& rules, QWidget* owner)
    : QDialog(owner), lines_(std::move(lines)), fields_(fields), groups_(groups), rules_(rules) {
    setWindowTitle(QStringLiteral("Query"));
    SetHelpContext(this, 1027);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* label = new QLabel(QStringLiteral("I&nclude All Records Where:"));
    list_ = Named(new QListWidget, 200);
    list_->setMinimumWidth(360);
    label->setBuddy(list_);
    left->addWidget(label);
    left->addWidget(list_);
    auto* edits = new QHBoxLayout;
    insert_ = Button("&Insert...", 201);
    edit_ = Button("&Edit...", 203);
    append_ = Button("&Append...", 202);
    delete_ = Button("&Delete", 204);
    for (QPushButton* b : {insert_, edit_, append_, delete_}) edits->addWidget(b);
    left->addLayout(edits);
    layout->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    ok_ = Button("OK", 1);
    cancel_ = Button("Cancel", 2);
    verify_ = Button("&Verify...", 206);
    ok_->setDefault(true);
    for (QPushButton* b : {ok_, cancel_, verify_}) right->addWidget(b);
    right->addStretch();
    layout->addLayout(right);

    // Row -1 means no current item, as when Refill clears the list. Ignoring it keeps current_, so
    // Refill can select the same line again.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) current_ = row;
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { EditRule(203); });
    connect(insert_, &QPushButton::clicked, this, [this] { EditRule(201); });
    connect(append_, &QPushButton::clicked, this, [this] { EditRule(202); });
    connect(edit_, &QPushButton::clicked, this, [this] { EditRule(203); });
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteRule(); });
    connect(verify_, &QPushButton::clicked, this, [this] {
        Verify(false);
        RestoreDefault(verify_, ok_);
    });
    connect(ok_, &QPushButton::clicked, this, &QueryListDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Remembers that the query started without lines. While this is set, the rule editor may be
    // confirmed without a field, which stands for a query without rules.
    direct_ = lines_.empty();
    Refill();
    EnableButtons();
    if (direct_) {
        // An empty query opens the rule editor for its first line at once.
        QTimer::singleShot(0, this, [this] {
            // The timer fires from the event loop, after the constructor has returned; if the list
            // is not on screen by then, no editor opens.
            if (isVisible()) EditRule(201);
        });
    }
}

void QueryListDialog::Box(int id, const std::string& text, bool warning) {
    Tell(tell, this, id, text, "Query", warning ? MESSAGE_WARNING : MESSAGE_ERROR);
}

// Rebuilds the list from lines_ and selects current_ again, limited to the lines there are: with
// three lines and current_ at 5, row 2 is selected, and the row handler sets current_ to 2.
void QueryListDialog::Refill() {
    list_->clear();
    for (const qvscan::QvQueryLine& l : lines_) list_->addItem(Q(RuleListText(l, fields_)));
    if (!lines_.empty()) list_->setCurrentRow(std::clamp(current_, 0, int(lines_.size()) - 1));
}

// Insert is left out because it has to work on an empty list, where the other four have no line to
// act on.
void QueryListDialog::EnableButtons() {
    const bool any = !lines_.empty();
    for (QPushButton* b : {edit_, append_, delete_, verify_}) b->setEnabled(any);
}

// Opens the rule editor; kind is the id of the button: 201 inserts before the current line, 202
// appends, 203 edits. Returns the editor's result, or 0 when there is no line to edit.
int QueryListDialog::EditRule(int kind) {
    if (kind == 203 && lines_.empty()) return 0;
    qvscan::QvQueryLine line;
    if (kind == 203) {
        line = lines_[std::size_t(current_)];
    } else {
        // QueryRuleDialog tests for comparison 0 and then leaves its boxes empty.
        line.comparison = 0;  // never filled
        line.valueField = -2;
    }
    // A line that will stand first has nothing before it to join with. An appended line has one,
    // even when current_ is 0.
    const bool connector = current_ > 0 || kind == 202;
    const int caption = kind == 203 ? 246 : kind == 201 ? 247 : 248;
    for (QPushButton* b : {ok_, cancel_, verify_}) b->setEnabled(false);
    QueryRuleDialog rule(caption, line, current_ == 0 && kind != 202, connector, direct_, fields_, groups_, rules_, this);
    rule.tell = tell;
    // A runRule callback, when set, runs the prepared dialog in place of exec. Verify stays
    // disabled until EnableButtons, because it also depends on there being lines.
    const int result = runRule ? runRule(rule) : rule.exec();
    ok_->setEnabled(true);
    cancel_->setEnabled(true);
    if (result > 0) {
        // Direct() is still true only if the editor was confirmed without a field. The base
        // class's accept is called on purpose: with no lines there is nothing to verify or build,
        // and the empty code_ is the result.
        if (direct_ && rule.Direct()) {
            // The first line of an empty query confirmed without a field: no rules.
            lines_.clear();
            code_.clear();
            QDialog::accept();
            return result;
        }
        // The query has a line now, so from here on the rule editor insists on a field, even if
        // the lines are all deleted later.
        direct_ = false;
        if (kind == 203) {
            lines_[std::size_t(current_)] = rule.Line();
        } else if (kind == 201) {
            if (!lines_.empty() && current_ == 0) lines_[0].connector = 1;  // the former first line joins with "and"
            // The new line takes the index current_ and is the one selected: inserting X at 1 into
            // A, B gives A, X, B with X current.
            lines_.insert(lines_.begin() + current_, rule.Line());
        } else {
            lines_.push_back(rule.Line());
            current_ = int(lines_.size()) - 1;
        }
        Refill();
    } else if (lines_.empty()) {
        // Cancelling the rule editor while there are no lines cancels the whole query dialog, and
        // the report keeps its stored query.
        reject();
        return result;
    }
    EnableButtons();
    list_->setFocus();
    return result;
}

// Removes the current line. The one after it takes its place; when the last was removed, the
// selection steps back, so deleting index 2 of three lines leaves current_ at 1.
void QueryListDialog::DeleteRule() {
    if (lines_.empty()) return;
    lines_.erase(lines_.begin() + current_);
    // The line that moves to the top loses its connector, since nothing stands before it.
    if (!lines_.empty() && current_ == 0) lines_[0].connector = 0;
    if (current_ > 0 && current_ >= int(lines_.size())) current_ = int(lines_.size()) - 1;
    Refill();
    EnableButtons();
    if (lines_.empty()) insert_->setFocus();
}

// Checks the lines together and selects the one at fault. Codes 24 and 25 are warnings: they are
// shown, but OK may go on after them, while other codes stop it. An empty list passes. The message
// of success appears only for the Verify button.
bool QueryListDialog::Verify(bool forOk) {
    list_->setFocus();
    int code = 0, line = 0;
    if (!lines_.empty() && !rules_.ValidateQueryLines(lines_, code, line)) {
        current_ = std::clamp(line, 0, int(lines_.size()) - 1);
        list_->setCurrentRow(current_);
        const bool warning = code == 24 || code == 25;
        Box(899 + code, CheckText(code), warning);
        return warning && forOk;
    }
    if (!forOk) {
        Tell(tell, this, 300, Text(300), Text(146), MESSAGE_INFORMATION);
    }
    return true;
}

// Closes only after the lines have passed and their code could be built. The code goes into a
// local first, so a failed build leaves code_ as it was and the dialog open. No lines give an
// empty code.
void QueryListDialog::accept() {
    if (!Verify(true)) return;
    std::vector<std::uint8_t> code;
    if (!lines_.empty() && !rules_.BuildQueryCode(lines_, code)) {
        Box(627, qvreport::FormatMessage(627), false);
        return;
    }
    code_ = std::move(code);
    QDialog::accept();
}

// ---- One rule.

QueryRuleDialog::QueryRuleDialog(int captionId, const qvscan::QvQueryLine& line, bool firstLine, bool connectorApplies,
                                 bool direct, const QueryFields& fields, FieldGroups& groups,
                                 qvscan::QvQueryRules& rules, QWidget* owner)
    : QDialog(owner),
      line_(line),
      fields_(fields),
      rules_(rules),
      connectorApplies_(connectorApplies),
      direct_(direct),
      groups_(groups) {
    setWindowTitle(Q(Text(captionId)));
    SetHelpContext(this, 1045);
    auto* layout = new QVBoxLayout(this);
    prompt_ = Named(new QLabel(Q(Text(firstLine ? 240 : 238))), 200);
    layout->addWidget(prompt_);
    auto* grid = new QGridLayout;
    connector_ = Named(new QComboBox, 201);
    connector_->addItems({Q(Text(118)), Q(Text(223))});
    open_ = Named(new QLineEdit, 202);
    field_ = Named(new QComboBox, 203);
    field_->setMinimumContentsLength(18);
    comparison_ = Named(new QComboBox, 204);
    value_ = Named(new QLineEdit, 205);
    close_ = Named(new QLineEdit, 206);
    for (QLineEdit* e : {open_, close_}) {
        e->setMaxLength(20);
        e->setMaximumWidth(40);
    }
    const std::pair<const char*, QWidget*> columns[] = {{"&And/Or", connector_}, {"(", open_},          {"F&ield:", field_},
                                                        {"&Comparison:", comparison_}, {"Compared &To:", value_}, {")", close_}};
    int column = 0;
    for (auto [text, widget] : columns) {
        auto* label = new QLabel(QString::fromLatin1(text));
        label->setBuddy(widget);
        grid->addWidget(label, 0, column);
        grid->addWidget(widget, 1, column++);
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_ = Button("OK", 1);
    auto* cancel = Button("Cancel", 2);
    pick_ = Button("&Field...", 207);
    ok_->setDefault(true);
    for (QPushButton* b : {ok_, cancel, pick_}) buttons->addWidget(b);
    layout->addLayout(buttons);

    // Offers only fields marked as rule candidates, which leaves out the totals that are not known
    // when records are selected.
    picker_ = std::make_unique<FieldPicker>(groups_, field_, [this](int n) {
        const QueryField* f = fields_.Find(n);
        return f && f->ruleCandidate;
    });
    picker_->Fill(line_.comparison != 0 ? line_.field : -2);
    // Taken from the picker and not from the line, so that it matches what is really selected.
    // ComparisonsFor needs it next, and the line's comparison can be looked up only after codes_
    // is filled.
    ruleField_ = picker_->SelectedField();
    ComparisonsFor(fields_.Find(ruleField_));
    value_->setEnabled(ruleField_ >= 0);
    pick_->setEnabled(false);
    if (connectorApplies_) {
        // Row 0 is connector 1 and row 1 is connector 2; accept turns the row back the same way.
        connector_->setCurrentIndex(line_.connector == 2 ? 1 : 0);
        connector_->setFocus();
    } else {
        connector_->setEnabled(false);
        field_->setFocus();
    }
    if (line_.comparison != 0) {
        const auto at = std::find(codes_.begin(), codes_.end(), int(line_.comparison));
        // A stored comparison that the field's kind does not offer leaves the box without a
        // choice, and one must be picked before OK is enabled, unless direct_ is set.
        comparison_->setCurrentIndex(at == codes_.end() ? -1 : int(at - codes_.begin()));
        open_->setText(QString(line_.openParens, QLatin1Char('(')));
        close_->setText(QString(line_.closeParens, QLatin1Char(')')));
        value_->setText(Q(line_.valueText));
    }
    const auto enableOk = [this] {
        // While direct_ is set, OK stays open without a field, since that confirms a query without
        // rules.
        ok_->setEnabled(direct_ || (ruleField_ >= 0 && SelectedComparison() > 0));
        // Qt cuts the text when the limit drops below its length, so a change from a list
        // comparison to another shortens a long value to 52 characters.
        value_->setMaxLength(ValueLimit(SelectedComparison()));
    };
    enableOk();
    picker_->changed = [this, enableOk] {
        // Must run before enableOk, which reads the field and the comparison list that
        // FieldChanged brings up to date.
        FieldChanged();
        enableOk();
    };
    connect(comparison_, &QComboBox::currentIndexChanged, this, enableOk);
    connect(ok_, &QPushButton::clicked, this, &QueryRuleDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(pick_, &QPushButton::clicked, this, &QueryRuleDialog::PickCompareField);
    // "&Field..." is offered while the value has the focus and a field can be compared with.
    for (QWidget* w : std::initializer_list<QWidget*>{connector_, open_, field_, comparison_, value_, close_})
        w->installEventFilter(this);
}

// Decides about the pick button each time one of the six watched boxes gets the focus. The button
// itself is not watched, so it stays enabled when a click moves the focus onto it. The event is
// then passed on unchanged.
bool QueryRuleDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        bool canPick = false;
        if (watched == value_) {
            const QueryField* rule = fields_.Find(ruleField_);
            const int code = SelectedComparison();
            // Codes from 7 up take a list of values and cannot be compared with a field.
            canPick = rule && code > 0 && code < 7 &&
                      std::any_of(fields_.All().begin(), fields_.All().end(),
                                  [&](const QueryField& f) { return fields_.CompareCandidate(f, *rule, code); });
        }
        pick_->setEnabled(canPick);
    }
    return QDialog::eventFilter(watched, event);
}

// The code behind the chosen row, or 0 when nothing is chosen.
int QueryRuleDialog::SelectedComparison() const {
    const int i = comparison_->currentIndex();
    return i >= 0 && i < int(codes_.size()) ? codes_[std::size_t(i)] : 0;
}

// Fills the comparison box for a field and keeps the former choice by its text, because the same
// code can stand in another row for another kind. A null field empties and disables the box.
void QueryRuleDialog::ComparisonsFor(const QueryField* field) {
    const QString kept = comparison_->currentText();
    // Clearing the box would otherwise run enableOk with no comparison chosen, and the smaller
    // limit would cut a long list value. The callers run enableOk themselves once the box is
    // filled.
    comparison_->blockSignals(true);
    comparison_->clear();
    codes_ = field ? ComparisonCodes(field->kind) : std::vector<int>{};
    for (int c : codes_) comparison_->addItem(Q(Text(249 + c)));
    comparison_->setCurrentIndex(comparison_->findText(kept));
    comparison_->setEnabled(field != nullptr);
    comparison_->blockSignals(false);
}

// The comparisons are rebuilt only when the kind changes or a field is missing on either side.
// ruleField_ is replaced last, because it still names the former field for that test.
void QueryRuleDialog::FieldChanged() {
    const int now = picker_->SelectedField();
    const QueryField* before = fields_.Find(ruleField_);
    const QueryField* after = fields_.Find(now);
    if (!before || !after || before->kind != after->kind) {
        ComparisonsFor(after);
        value_->setEnabled(after != nullptr);
    }
    ruleField_ = now;
}

// Reports a problem and moves the focus to the box concerned. It does not close anything: a caller
// that returns afterwards keeps the dialog open. A null focus leaves the focus where it is.
void QueryRuleDialog::Refuse(int id, const std::string& text, QWidget* focus, bool warning) {
    Tell(tell, this, id, text, S(windowTitle()), warning ? MESSAGE_WARNING : MESSAGE_ERROR);
    if (focus) focus->setFocus();
}

// Collects the boxes into a copy of the line, checks it and only then stores it, so Line() gives
// either the former line or a complete new one.
void QueryRuleDialog::accept() {
    const QueryField* field = fields_.Find(ruleField_);
    if (!field) {
        // direct_ is left set here, which tells EditRule that no line was made.
        if (direct_) return QDialog::accept();
        return Refuse(631, Text(631), field_);
    }
    direct_ = false;
    const int opens = ParenthesisCount(S(open_->text()).substr(0, 20), '(');
    if (opens < 0) return Refuse(760, Text(760), open_);
    const int closes = ParenthesisCount(S(close_->text()).substr(0, 20), ')');
    if (closes < 0) return Refuse(761, Text(761), close_);
    qvscan::QvQueryLine line = line_;
    line.openParens = std::uint8_t(opens);
    line.closeParens = std::uint8_t(closes);
    line.field = ruleField_;
    // A first line gets connector 0, whatever the disabled box shows.
    line.connector = connectorApplies_ ? (connector_->currentIndex() == 1 ? 2 : 1) : 0;
    line.comparison = std::uint8_t(SelectedComparison());
    std::string value = S(value_->text()).substr(0, kValueLength);
    // Only date values with a brace go through the year expansion. When it reports true, the box
    // is given the new text, so the user sees what is checked and stored.
    if ((field->kind == qvvalues::FT_DATE || field->kind == qvvalues::FT_DATETIME) &&
        value.find('{') != std::string::npos && qvexpr::ExpandDateLiteralYears(value, fields_.dateOrder, false))
        value_->setText(Q(value));
    // Leading blanks and tabs are dropped while trailing ones stay. For a value of blanks alone
    // the search gives npos, and the whole text is erased.
    value.erase(0, value.find_first_not_of(" \t"));
    if (value.find_first_not_of(" \t") == std::string::npos) value.clear();
    line.valueText = value;
    line.valueField = -2;  // the value's text names any field compared with
    // Although shown as a warning, this keeps the dialog open, unlike codes 24 and 25 below.
    if (line.comparison >= 7 && line.comparison <= 10 && !CheckListItemLengths(value))
        return Refuse(927, Text(927), value_, true);
    int code = 0, position = 0;
    if (!rules_.ValidateQueryLine(line, code, position)) {
        if (code == 24 || code == 25) {
            Refuse(899 + code, CheckText(code), nullptr, true);
        } else {
            Refuse(899 + code, CheckText(code), value_);
            // For an error the cursor goes to the place the check reports, or to the start when
            // that is negative.
            value_->setCursorPosition(std::max(position, 0));
            return;
        }
    }
    line_ = line;
    QDialog::accept();
}

// Lets the user choose the field to compare with and replaces the whole value by its name.
void QueryRuleDialog::PickCompareField() {
    const QueryField* rule = fields_.Find(ruleField_);
    if (rule) {
        CompareFieldDialog pick(fields_, groups_, *rule, SelectedComparison(), this);
        pick.tell = tell;
        if ((runPick ? runPick(pick) : pick.exec()) == QDialog::Accepted) {
            if (const QueryField* f = fields_.Find(pick.Picked())) {
                // The alias is added only when another table has a field of the same name;
                // otherwise the bare name is enough.
                value_->setText(Q(f->table >= 0 && fields_.Ambiguous(*f) ? f->alias + "->" + f->name : f->name));
                value_->setFocus();
                value_->end(false);
            }
        }
    }
    // Done after a cancelled choice too, since the click alone may have made the pick button the
    // default.
    RestoreDefault(pick_, ok_);
}

// ---- The field compared with.

CompareFieldDialog::CompareFieldDialog(const QueryFields& fields, FieldGroups& groups, const QueryField& rule, int comparison,
                                       QWidget* owner)
    : QDialog(owner) {
    setWindowTitle(QStringLiteral("Insert Field"));
    SetHelpContext(this, 1050);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("&Fields:"));
    list_ = Named(new QListWidget, 200);
    label->setBuddy(list_);
    layout->addWidget(label);
    layout->addWidget(list_);
    ok_ = OkCancelRow(this, layout).first;
    // The filter holds the rule and the comparison by value but the field list by reference, so
    // that list must outlive the dialog.
    picker_ = new FieldPicker(groups, list_, [&fields, rule, comparison](int n) {
        const QueryField* f = fields.Find(n);
        return f && fields.CompareCandidate(*f, rule, comparison);
    });
    picker_->Fill(-2);
    ok_->setEnabled(false);
    // A heading in the list can be selected but is not a field, so OK stays closed on it.
    picker_->changed = [this] { ok_->setEnabled(!picker_->HeaderSelected()); };
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    // Just below its owner, right edges aligned, where the screen has room.
    if (owner && owner->screen()) {
        // The size must be settled first, because both the test for room and the position use it.
        adjustSize();
        const QRect o = owner->frameGeometry();
        if (o.bottom() + height() <= owner->screen()->availableGeometry().bottom()) move(o.right() - width(), o.bottom());
        else CentreOnScreen(this);
    }
}

void CompareFieldDialog::accept() {
    const int field = picker_->SelectedField();
    // A double click gets here even while OK is disabled, so a heading is refused here as well.
    if (field < 0) {
        Tell(tell, this, 631, Text(631), "Insert Field", MESSAGE_ERROR);
        list_->setFocus();
        return;
    }
    picked_ = field;
    QDialog::accept();
}

// ---- The report's rules.

bool EditReportQuery(qvreport::ReportJob& job, int fieldLists) {
    // Returns true only when the query was accepted and stored; after a cancel the definition is
    // unchanged.
    qvreport::QvReportDefinition& def = job.Definition();
    // Entry i is the engine's number for report field i, negative when it has none. The
    // translation below uses this list in both directions.
    const std::vector<int> engine = job.EngineFieldNumbers();
    qvexpr::QvCalcEngine& calc = job.Scan().Calc();
    std::vector<PickerTable> tables{{0, def.sources.masterAlias}};
    for (const qvreport::QvRelatedTable& r : def.sources.related) tables.push_back({r.slot, r.alias});
    const auto aliasOf = [&](int slot) {
        for (const PickerTable& t : tables)
            if (t.level == slot) return t.alias;
        return std::string();
    };
    const int firstPreTotal = job.Scan().FirstPreTotalLevel();
    std::vector<QueryField> queryFields;
    std::vector<PickerField> pickerFields;
    const qvdata::CQvComposite& engineFields = job.Scan().m_engine;
    // The site's data dictionary hides some fields from the editor (FILTR_HIDE) and describes others.
    const auto hidden = [&](int number) {
        const qvdata::QvField* e = engineFields.FieldAt(number);
        return e && (e->m_dwDictFlags & 0x2);
    };
    const auto description = [&](int number) {
        const qvdata::QvField* e = engineFields.FieldAt(number);
        return e ? e->m_comment : std::string();
    };
    // The two lists can differ in length, so the loop stops at the shorter one. Fields without a
    // name or an engine number are skipped, as are aliases and those with link flag 0x100.
    for (std::size_t i = 0; i < def.fields.size() && i < engine.size(); ++i) {
        const qvreport::QvField& f = def.fields[i];
        const std::string name = qvvalues::TrimRight(f.name, qvvalues::kBlanksAndNuls);
        if (name.empty() || engine[i] < 0 || (f.linkFlags & 0x100) || f.role == qvreport::FieldRole::Alias) continue;
        if (hidden(engine[i])) continue;
        QueryField q;
        q.number = engine[i];
        // A table number outside 0 to 99 becomes -1, for no table; such a field has an empty
        // alias, and the picker lists it under table 0.
        q.table = f.table >= 0 && f.table < 100 ? f.table : -1;
        q.name = name;
        q.alias = aliasOf(q.table);
        // The calculation engine's kind is preferred; the report's type word serves only when the
        // engine has no fields.
        q.kind = calc.Fields() ? calc.Fields()->FieldKind(q.number) : (f.typeWord & qvvalues::FT_KIND_MASK);
        // Totals are known only after the records are read: a rule may test those of the first
        // pre-processed level alone.
        q.ruleCandidate = f.role != qvreport::FieldRole::Total || (firstPreTotal >= 0 && f.resetLevel == firstPreTotal);
        queryFields.push_back(q);
        pickerFields.push_back({q.number, q.table >= 0 ? q.table : 0, name, description(q.number),
                                f.role == qvreport::FieldRole::Calculated && f.expression.empty()});
    }
    // The dictionary's formula fields are the engine's alone: they are offered as well.
    for (int n = 0; n < engineFields.m_nFields; ++n) {
        const qvdata::QvField* e = engineFields.FieldAt(n);
        // Fields that a report field already stands for were handled above and would otherwise
        // appear twice.
        if (!e || !(e->m_dwDictFlags & 0x1) || hidden(n) || std::find(engine.begin(), engine.end(), n) != engine.end())
            continue;
        QueryField q;
        q.number = n;
        q.table = e->m_bTable < 100 ? e->m_bTable : -1;
        q.name = e->m_szName;
        q.alias = aliasOf(q.table);
        q.kind = calc.Fields() ? calc.Fields()->FieldKind(n) : (e->m_dwKind & qvdata::KIND_TYPE_MASK);
        queryFields.push_back(q);
        pickerFields.push_back({n, q.table >= 0 ? q.table : 0, q.name, e->m_comment, e->m_pCode.empty()});
    }
    // The number of tables decides whether names get an alias, so one related table is enough to
    // qualify them.
    QueryFields fields(std::move(queryFields), tables.size());
    fields.dateOrder = qvexpr::ParseDatePicture(calc.Settings().shortDatePicture);
    FieldGroups groups(tables, pickerFields, fieldLists);
    qvscan::QvQueryRules rules(calc);

    // The stored rules name report fields; the editor's lines name the engine's.
    std::vector<qvscan::QvQueryLine> lines;
    if (!def.queryCode.empty()) {
        // Works on a copy, so the stored code is not altered before the user accepts.
        std::vector<std::uint8_t> code = def.queryCode;
        qvscan::QvQueryRules::WalkQueryFields(code, [&](int field) {
            // With engine numbers {4, 7}, report field 1 becomes 7. A number outside the list
            // becomes -1.
            return field >= 0 && std::size_t(field) < engine.size() ? engine[std::size_t(field)] : -1;
        });
        // Code that cannot be turned into lines starts the dialog with an empty query.
        if (!rules.QueryToText(code, lines)) lines.clear();
    }
    // The dialog works with the fields, groups and rules declared above, so they have to live
    // until it has finished.
    QueryListDialog dialog(std::move(lines), fields, groups, rules);
    if (ExecCentred(dialog) != QDialog::Accepted) return false;
    std::vector<std::uint8_t> code = dialog.Code();
    qvscan::QvQueryRules::WalkQueryFields(code, [&](int field) {
        // The reverse of the first translation: with {4, 7}, engine field 7 is report field 1
        // again.
        const auto at = std::find(engine.begin(), engine.end(), field);
        return at == engine.end() ? -1 : int(at - engine.begin());
    });
    def.queryCode = std::move(code);
    def.queryNeedsEditing = false;
    return true;
}

}  // namespace qvrun

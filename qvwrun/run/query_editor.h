#pragma once
// The query editor: when the control record asks for it (RI_QUERY "?" or "I"), the report's
// selection rules are shown as a list of rule lines that the user inserts, appends, edits,
// deletes and verifies; OK compiles the lines back into the report's rules. Controls carry their
// dialog ids as object names.
//
//   Rule list "Query": 200 the lines, 201 "&Insert...", 202 "&Append...", 203 "&Edit...",
//   204 "&Delete", 206 "&Verify...", 1 OK, 2 Cancel.
//   Rule: 200 the prompt, 201 and/or, 202 "(", 203 the field, 204 the comparison, 205 the value,
//   206 ")", 207 "&Field...", 1 OK, 2 Cancel.
//   Compare-to field "Insert Field": 200 the fields, 1 OK, 2 Cancel.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/data/query/query.h"
#include "qvwrun/expr/datetext.h"
#include "qvwrun/run/field_picker.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qvreport {
class ReportJob;
}

namespace qvrun {

// ---- The rules of a line, apart from the windows.

// The comparisons offered for a field of `kind`: logical 1-2; memo 1, 2, 9, 10; others 1-10.
std::vector<int> ComparisonCodes(std::uint32_t kind);
// The longest value: 529 characters for ranges and lists (7-10), else 52.
int ValueLimit(int comparison);
// Each item of a range or list at most 52 characters, counted with the comma before it.
bool CheckListItemLengths(const std::string& value);
// The number of `paren` characters; -1 when the text holds anything else.
int ParenthesisCount(const std::string& text, char paren);

// What the editor knows of the fields it may offer.
struct QueryField {
    int number = -1;  // in the engine
    int table = -1;   // table slot; -1 for a field of no table
    std::string name, alias;
    std::uint32_t kind = 0;
    bool ruleCandidate = true;  // may be tested by a rule
};

class QueryFields {
public:
    QueryFields(std::vector<QueryField> fields, std::size_t tables) : fields_(std::move(fields)), tables_(tables) {}
    const QueryField* Find(int number) const;
    const std::vector<QueryField>& All() const { return fields_; }
    std::size_t TableCount() const { return tables_; }
    // The order of a date's parts, for years typed with two digits.
    qvexpr::QvDateOrder dateOrder;
    // "ALIAS->" when the report has several tables and the field belongs to one.
    std::string Qualified(const QueryField& f) const;
    // Another field of the same name (case ignored) in a report of several tables.
    bool Ambiguous(const QueryField& f) const;
    // A field the rule on `rule` with `comparison` may compare with.
    bool CompareCandidate(const QueryField& candidate, const QueryField& rule, int comparison) const;

private:
    std::vector<QueryField> fields_;
    std::size_t tables_;
};

// The list text of a line: connector, "(", field, " is ", comparison word, value, ")".
std::string RuleListText(const qvscan::QvQueryLine& line, const QueryFields& fields);

// ---- The dialogs.

class QueryRuleDialog;

class QueryListDialog : public QDialog {
public:
    // `rules` validates and compiles the lines; `groups` gives the field lists.
    QueryListDialog(std::vector<qvscan::QvQueryLine> lines, const QueryFields& fields, FieldGroups& groups,
                    qvscan::QvQueryRules& rules, QWidget* owner = nullptr);
    void accept() override;
    const std::vector<qvscan::QvQueryLine>& Lines() const { return lines_; }
    // The compiled rules after OK (empty: no rules).
    const std::vector<std::uint8_t>& Code() const { return code_; }
    // Opens the rule editor for `kind` (201 insert, 202 append, 203 edit); its result.
    int EditRule(int kind);
    void DeleteRule();
    // Checks every line; false after the error's box (warnings 24 and 25 pass on OK).
    bool Verify(bool forOk);
    // Told with each box the editor shows (id, text); the box itself is shown only when unset.
    std::function<void(int id, const std::string& text)> tell;
    // Runs a rule dialog (tests replace it to drive the dialog); default: exec.
    std::function<int(QueryRuleDialog&)> runRule;

private:
    void Refill();
    void EnableButtons();
    void Box(int id, const std::string& text, bool warning);

    std::vector<qvscan::QvQueryLine> lines_;
    const QueryFields& fields_;
    FieldGroups& groups_;
    qvscan::QvQueryRules& rules_;
    std::vector<std::uint8_t> code_;
    int current_ = 0;
    bool direct_ = false;
    QListWidget* list_;
    QPushButton *insert_, *append_, *edit_, *delete_, *verify_, *ok_, *cancel_;
};

class QueryRuleDialog : public QDialog {
public:
    // `connectorApplies`: the line follows another; `direct`: the first line of an empty query,
    // which may be confirmed without a field.
    QueryRuleDialog(int captionId, const qvscan::QvQueryLine& line, bool firstLine, bool connectorApplies, bool direct,
                    const QueryFields& fields, FieldGroups& groups, qvscan::QvQueryRules& rules,
                    QWidget* owner = nullptr);
    void accept() override;
    const qvscan::QvQueryLine& Line() const { return line_; }
    bool Direct() const { return direct_; }
    void PickCompareField();
    std::function<void(int id, const std::string& text)> tell;
    // Runs the compare-to field dialog; default: exec.
    std::function<int(QDialog&)> runPick;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FieldChanged();
    void ComparisonsFor(const QueryField* field);
    int SelectedComparison() const;
    void Refuse(int id, const std::string& text, QWidget* focus, bool warning = false);

    qvscan::QvQueryLine line_;
    const QueryFields& fields_;
    qvscan::QvQueryRules& rules_;
    bool connectorApplies_, direct_;
    int ruleField_ = -1;
    std::vector<int> codes_;
    QLabel* prompt_;
    QComboBox *connector_, *field_, *comparison_;
    QLineEdit *open_, *value_, *close_;
    QPushButton *ok_, *pick_;
    std::unique_ptr<FieldPicker> picker_;
    FieldGroups& groups_;
};

class CompareFieldDialog : public QDialog {
public:
    CompareFieldDialog(const QueryFields& fields, FieldGroups& groups, const QueryField& rule, int comparison,
                       QWidget* owner = nullptr);
    void accept() override;
    int Picked() const { return picked_; }
    std::function<void(int id, const std::string& text)> tell;

private:
    QListWidget* list_;
    QPushButton* ok_;
    FieldPicker* picker_;
    int picked_ = -1;
};

// Edits the report's rules before the run; true when confirmed (the report's rules are then the
// edited ones).
bool EditReportQuery(qvreport::ReportJob& job, int fieldLists);

}  // namespace qvrun

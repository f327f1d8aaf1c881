// The query editor: the rules of a line (comparisons by field type, value limits, list item
// lengths, parentheses, list texts), the field pickers (grouped by table, opened and closed,
// typed letters), and the rule list and rule dialogs driven through their main paths and
// refusals: an empty query, inserting in front, deleting the first line, verifying, OK compiling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/run/field_picker.h"
#include "qvwrun/run/query_editor.h"
#include "tests/support/filled_field_list.h"
#include "tests/support/widgets.h"

namespace {

using namespace qvrun;
using qvscan::QvQueryLine;

using testsupport::Control;

TEST(QueryRules, ComparisonsLimitsAndLengths) {
    EXPECT_EQ(ComparisonCodes(qvvalues::FT_LOGICAL), (std::vector<int>{1, 2}));
    EXPECT_EQ(ComparisonCodes(qvvalues::FT_MEMO), (std::vector<int>{1, 2, 9, 10}));
    EXPECT_EQ(ComparisonCodes(qvvalues::FT_DATE).size(), 10u);
    EXPECT_EQ(ValueLimit(1), 52);
    EXPECT_EQ(ValueLimit(7), 529);
    EXPECT_EQ(ValueLimit(10), 529);

    const std::string item52(52, 'x'), item53(53, 'x');
    const struct {
        std::string value;
        bool fits;
    } lists[] = {{"A,B", true},
                 {item52, true},
                 {item53, false},
                 {"A," + item52.substr(0, 51), true},  // the second item counts with its comma
                 {"A," + item52, false},
                 {"A," + item53 + ",", false},
                 {item52 + ",", true}};
    for (const auto& c : lists) EXPECT_EQ(CheckListItemLengths(c.value), c.fits) << c.value.size();

    EXPECT_EQ(ParenthesisCount("((", '('), 2);
    EXPECT_EQ(ParenthesisCount("", '('), 0);
    EXPECT_EQ(ParenthesisCount("(a", '('), -1);
    EXPECT_EQ(ParenthesisCount("))", ')'), 2);
}

class QueryEditor : public ::testing::Test {
protected:
    void SetUp() override {
        engine.SetFields(&source);
        source.AddTable(0, "EVENTS");
        source.AddTable(1, "PACKS");
        name = source.Add("NAME", qvvalues::FT_CHARACTER, 10, 0, 0);
        when = source.Add("WHEN", qvvalues::FT_DATE, 8, 0, 0);
        mass = source.Add("MASS", qvvalues::FT_NUMERIC, 8, 2, 1);
        other = source.Add("OTHER", qvvalues::FT_CHARACTER, 10, 0, 1);
        fields =
            std::make_unique<QueryFields>(std::vector<QueryField>{{name, 0, "NAME", "EV", qvvalues::FT_CHARACTER},
                                                                  {when, 0, "WHEN", "EV", qvvalues::FT_DATE},
                                                                  {mass, 1, "MASS", "PK", qvvalues::FT_NUMERIC},
                                                                  {other, 1, "OTHER", "PK", qvvalues::FT_CHARACTER}},
                                          2);
        groups = std::make_unique<FieldGroups>(std::vector<PickerTable>{{0, "EV"}, {1, "PK"}},
                                               std::vector<PickerField>{{name, 0, "NAME", "", false},
                                                                        {when, 0, "WHEN", "", false},
                                                                        {mass, 1, "MASS", "", false},
                                                                        {other, 1, "OTHER", "", true}},
                                               0);
    }
    QvQueryLine Line(int field, int comparison, std::string value, int connector = 0) {
        QvQueryLine l;
        l.field = field;
        l.comparison = std::uint8_t(comparison);
        l.valueText = std::move(value);
        l.connector = std::uint8_t(connector);
        return l;
    }
    testsupport::FilledFieldList source;
    qvexpr::QvCalcEngine engine;
    qvscan::QvQueryRules rules{engine};
    std::unique_ptr<QueryFields> fields;
    std::unique_ptr<FieldGroups> groups;
    int name = 0, when = 0, mass = 0, other = 0;
    std::vector<std::pair<int, std::string>> told;
    std::function<void(int, const std::string&)> tell = [this](int id, const std::string& t) { told.emplace_back(id, t); };
};

TEST_F(QueryEditor, ListTexts) {
    QvQueryLine l = Line(name, 1, "'Smith'");
    EXPECT_EQ(RuleListText(l, *fields), "EV->NAME is equal to 'Smith'");
    l = Line(name, 3, "", 1);
    l.openParens = 2;
    l.closeParens = 1;
    EXPECT_EQ(RuleListText(l, *fields), "and ((EV->NAME is greater than \"\")");
    EXPECT_EQ(RuleListText(Line(when, 1, "", 2), *fields), "or EV->WHEN is equal to {}");
    EXPECT_EQ(RuleListText(Line(mass, 5, ""), *fields), "PK->MASS is less than ");
    EXPECT_EQ(RuleListText(Line(name, 13, ""), *fields), "EV->NAME is null \"\"");
    EXPECT_EQ(RuleListText(Line(99, 1, "1"), *fields), "??? is equal to 1");
    l = Line(name, 1, "");
    l.valueField = other;
    EXPECT_EQ(RuleListText(l, *fields), "EV->NAME is equal to PK->OTHER");
    l.valueField = -1;
    EXPECT_EQ(RuleListText(l, *fields), "EV->NAME is equal to ???");
}

TEST_F(QueryEditor, FieldGroupsOpenCloseAndTyping) {
    EXPECT_EQ(FieldLineText(' ', "NAME", "Consignor", 0), "  NAME");
    EXPECT_EQ(FieldLineText(' ', "NAME", "Consignor", 1), "  Consignor");
    EXPECT_EQ(FieldLineText('?', "NAME", "Consignor", 2), "? NAME: Consignor");
    EXPECT_EQ(FieldLineText(' ', "NAME", "", 2), "  NAME");

    const auto texts = [](const std::vector<FieldLine>& lines) {
        std::vector<std::string> t;
        for (const FieldLine& l : lines) t.push_back(l.text);
        return t;
    };
    int selected = 0;
    auto lines = groups->Lines({}, -1, selected);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"EV...", "  NAME", "  WHEN", "PK...", "  MASS", "? OTHER"}));
    EXPECT_EQ(selected, 0);  // several tables: the first line
    groups->Toggle(1);
    lines = groups->Lines({}, -1, selected);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"EV...", "  NAME", "  WHEN", "PK..."}));
    lines = groups->Lines({}, mass, selected);  // the field to select opens its table
    EXPECT_EQ(lines.size(), 6u);
    EXPECT_EQ(selected, 4);
    groups->Toggle(1);
    groups->Toggle(1);
    EXPECT_EQ(texts(groups->Lines({}, -2, selected)), texts(lines));  // toggled twice: as before
    EXPECT_EQ(selected, -1);
    // A filter leaves out tables without fields that pass.
    EXPECT_EQ(texts(groups->Lines([&](int n) { return n == when; }, -1, selected)), (std::vector<std::string>{"EV...", "  WHEN"}));

    FieldGroups single({{0, "EV"}}, {{name, 0, "NAME", "", false}, {when, 0, "WHEN", "", false}}, 0);
    single.Lines({}, -1, selected);
    EXPECT_EQ(selected, 1);  // one table: its first field

    // Typing a letter finds the next field line of that letter; headers and '?' lines never.
    const std::vector<std::string> t = texts(lines);
    EXPECT_EQ(NextTypedLine(t, 0, 'w'), 2);
    EXPECT_EQ(NextTypedLine(t, 2, 'N'), 1);
    EXPECT_EQ(NextTypedLine(t, 0, 'o'), -1);
    EXPECT_EQ(NextTypedLine(t, 0, 'p'), -1);

    // In a list box: a header opens and closes its table, typing selects.
    QListWidget list;
    FieldPicker picker(*groups, &list, {});
    picker.Fill(-1);
    EXPECT_EQ(list.count(), 6);
    list.setCurrentRow(3);  // "PK..." closes its table
    EXPECT_EQ(list.count(), 4);
    list.setCurrentRow(0);  // "EV..." too
    EXPECT_EQ(list.count(), 2);
    list.setCurrentRow(1);  // "PK..." opens again with its first field selected
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(list.currentItem()->text(), "  MASS");
    list.setCurrentRow(0);
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(list.currentItem()->text(), "  NAME");
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, "w");
    QApplication::sendEvent(&list, &typed);
    EXPECT_EQ(list.currentItem()->text(), "  WHEN");
    EXPECT_EQ(list.count(), 6);  // typing opens and closes nothing
}

TEST_F(QueryEditor, EmptyQueryOpensTheRuleEditorAtOnce) {
    // OK there without a field: the editor ends with OK and no rules.
    {
        QueryListDialog d({}, *fields, *groups, rules);
        d.tell = tell;
        EXPECT_FALSE(Control<QPushButton>(d, 203)->isEnabled());
        EXPECT_FALSE(Control<QPushButton>(d, 206)->isEnabled());
        d.runRule = [&](QueryRuleDialog& rule) {
            EXPECT_EQ(rule.windowTitle(), "Insert Selection Rule");
            EXPECT_EQ(Control<QLabel>(rule, 200)->text(), "Select a field");
            EXPECT_FALSE(Control<QComboBox>(rule, 201)->isEnabled());
            EXPECT_TRUE(Control<QPushButton>(rule, 1)->isEnabled());  // direct: OK without a field
            Control<QPushButton>(rule, 1)->click();
            return rule.result();
        };
        EXPECT_EQ(d.EditRule(201), QDialog::Accepted);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(d.Code().empty());
    }
    // Cancel there ends the editor with Cancel.
    QueryListDialog d({}, *fields, *groups, rules);
    d.runRule = [](QueryRuleDialog& rule) {
        Control<QPushButton>(rule, 2)->click();
        return rule.result();
    };
    d.EditRule(201);
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(QueryEditor, RuleDialogRefusesAndAccepts) {
    const auto open = [&](const QvQueryLine& line) {
        auto d = std::make_unique<QueryRuleDialog>(246, line, true, false, false, *fields, *groups, rules);
        d->tell = tell;
        return d;
    };
    QvQueryLine fresh;
    fresh.comparison = 0;
    auto d = open(fresh);
    EXPECT_FALSE(Control<QPushButton>(*d, 1)->isEnabled());
    d->accept();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.back().first, 631);
    EXPECT_EQ(told.back().second, "You must select a field name");

    // An existing line: its field, comparison, parentheses and value are shown.
    QvQueryLine line = Line(name, 9, "'A','B'");
    line.openParens = 1;
    line.closeParens = 1;
    d = open(line);
    EXPECT_EQ(Control<QComboBox>(*d, 203)->currentText(), "  NAME");
    EXPECT_EQ(Control<QComboBox>(*d, 204)->currentText(), "in the list");
    EXPECT_EQ(Control<QLineEdit>(*d, 202)->text(), "(");
    EXPECT_EQ(Control<QLineEdit>(*d, 205)->maxLength(), 529);
    Control<QLineEdit>(*d, 202)->setText("(a");
    d->accept();
    EXPECT_EQ(told.back().first, 760);
    Control<QLineEdit>(*d, 202)->setText("((");
    Control<QLineEdit>(*d, 206)->setText(")x");
    d->accept();
    EXPECT_EQ(told.back().first, 761);
    Control<QLineEdit>(*d, 206)->setText("))");
    Control<QLineEdit>(*d, 205)->setText("'A'," + QString(60, 'x'));
    d->accept();
    EXPECT_EQ(told.back().first, 927);
    EXPECT_EQ(d->result(), 0);
    Control<QLineEdit>(*d, 205)->setText("  'A','B'");
    d->accept();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Line().openParens, 2);
    EXPECT_EQ(d->Line().closeParens, 2);
    EXPECT_EQ(d->Line().valueText, "'A','B'");
    EXPECT_EQ(d->Line().comparison, 9);
    EXPECT_EQ(d->Line().connector, 0);

    // A value the rules refuse keeps the dialog open with the check's text.
    d = open(Line(mass, 1, "'text'"));
    d->accept();
    EXPECT_EQ(told.back().first, 899 + 4);
    EXPECT_EQ(d->result(), 0);

    // A date value's two-digit year gets four digits.
    d = open(Line(when, 1, "{1/5/26}"));
    d->accept();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Line().valueText, "{1/5/2026}");
}

TEST_F(QueryEditor, CompareToFieldPicking) {
    auto d = std::make_unique<QueryRuleDialog>(246, Line(name, 1, ""), true, false, false, *fields, *groups, rules);
    d->show();
    Control<QLineEdit>(*d, 205)->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(Control<QPushButton>(*d, 207)->isEnabled());  // OTHER has the same type
    d->runPick = [&](QDialog& pick) {
        auto* list = Control<QListWidget>(pick, 200);
        std::vector<QString> lines;
        for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text());
        EXPECT_EQ(lines, (std::vector<QString>{"PK...", "? OTHER"}));  // not NAME itself, no numbers or dates
        EXPECT_FALSE(Control<QPushButton>(pick, 1)->isEnabled());
        list->setCurrentRow(1);
        EXPECT_TRUE(Control<QPushButton>(pick, 1)->isEnabled());
        Control<QPushButton>(pick, 1)->click();
        return pick.result();
    };
    d->PickCompareField();
    EXPECT_EQ(Control<QLineEdit>(*d, 205)->text(), "OTHER");  // no other field of its name
    // Ranges and lists compare with no field.
    Control<QComboBox>(*d, 204)->setCurrentIndex(6);
    Control<QLineEdit>(*d, 202)->setFocus();
    Control<QLineEdit>(*d, 205)->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(Control<QPushButton>(*d, 207)->isEnabled());
}

TEST_F(QueryEditor, ListInsertDeleteVerifyAndOk) {
    QueryListDialog d({Line(name, 1, "'A'"), Line(mass, 3, "5", 2)}, *fields, *groups, rules);
    d.tell = tell;
    auto* list = Control<QListWidget>(d, 200);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "or PK->MASS is greater than 5");

    // Inserting in front of the first line: the former first line joins with "and".
    d.runRule = [&](QueryRuleDialog& rule) {
        EXPECT_FALSE(Control<QComboBox>(rule, 201)->isEnabled());
        auto* field = Control<QComboBox>(rule, 203);
        field->setCurrentIndex(field->findText("  WHEN"));
        Control<QComboBox>(rule, 204)->setCurrentIndex(0);
        Control<QLineEdit>(rule, 205)->setText("{1/5/2026}");
        rule.accept();
        return rule.result();
    };
    list->setCurrentRow(0);
    d.EditRule(201);
    ASSERT_EQ(d.Lines().size(), 3u);
    EXPECT_EQ(list->item(0)->text(), "EV->WHEN is equal to {1/5/2026}");
    EXPECT_EQ(list->item(1)->text(), "and EV->NAME is equal to 'A'");
    EXPECT_EQ(d.Lines()[1].connector, 1);

    // Deleting the first line leaves the new first line without connector.
    list->setCurrentRow(0);
    d.DeleteRule();
    ASSERT_EQ(d.Lines().size(), 2u);
    EXPECT_EQ(d.Lines()[0].connector, 0);
    EXPECT_EQ(list->item(0)->text(), "EV->NAME is equal to 'A'");

    // Verify: a bad line is selected and named; a good list says so.
    QueryListDialog bad({Line(name, 1, "'A'"), Line(mass, 1, "'x'", 1)}, *fields, *groups, rules);
    bad.tell = tell;
    EXPECT_FALSE(bad.Verify(false));
    EXPECT_EQ(told.back().first, 899 + 4);
    EXPECT_EQ(Control<QListWidget>(bad, 200)->currentRow(), 1);
    bad.accept();
    EXPECT_EQ(bad.result(), 0);  // stays open
    EXPECT_TRUE(d.Verify(false));
    EXPECT_EQ(told.back(), (std::pair<int, std::string>{300, "Query okay..."}));

    // OK compiles; the code reads back as the same lines.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    std::vector<QvQueryLine> back;
    ASSERT_TRUE(rules.QueryToText(d.Code(), back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].field, mass);
    EXPECT_EQ(back[1].connector, 2);

    // Every line deleted and OK: no rules.
    QueryListDialog none({Line(name, 1, "'A'")}, *fields, *groups, rules);
    none.DeleteRule();
    EXPECT_FALSE(Control<QPushButton>(none, 203)->isEnabled());
    none.accept();
    EXPECT_EQ(none.result(), QDialog::Accepted);
    EXPECT_TRUE(none.Code().empty());
}

TEST_F(QueryEditor, Screenshots) {
    const QString target = qEnvironmentVariable("QVWRUN_SCREENSHOTS");
    if (target.isEmpty()) GTEST_SKIP() << "QVWRUN_SCREENSHOTS not set";
    QueryListDialog list({Line(name, 1, "'Smith'"), Line(mass, 3, "5", 1)}, *fields, *groups, rules);
    QueryRuleDialog rule(246, Line(mass, 3, "5", 1), false, true, false, *fields, *groups, rules);
    CompareFieldDialog pick(*fields, *groups, *fields->Find(name), 1);
    const std::pair<QWidget*, const char*> shots[] = {
        {&list, "qvwrun_query_list"}, {&rule, "qvwrun_query_rule"}, {&pick, "qvwrun_query_field"}};
    for (auto [w, file] : shots) {
        w->adjustSize();
        w->show();
        EXPECT_TRUE(w->grab().save(target + "/" + file + ".png"));
    }
}

}  // namespace

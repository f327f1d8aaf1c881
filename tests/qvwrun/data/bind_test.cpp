// The engine object seen through the expression engine: expressions compiled over a table's
// columns and evaluated record by record, the run facts the report functions read, the use check
// of QUERY() fields and the qualifying of names that a second table made ambiguous.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvwrun/data/bind/qv_engine_fields.h"
#include "qvwrun/data/query/query.h"
#include "qvwrun/expr/engine.h"
#include "tests/support/tempdir.h"
#include "table_writers.h"

using namespace qvtest;

namespace {

// One record as the test expects to read it back. WriteEvents stores these values and the
// evaluation test computes its expected results from the same rows.
struct Row {
    std::string name;
    double amount;
    int y, m, d;
    bool ok;
    std::string note;
    std::int32_t stampDay;  // day number
    std::int32_t stampMs;
};

// The rows cover a negative and a zero amount, a year's last day, an empty memo and the last whole
// second of a day (86399000 ms is 23:59:59).
const std::vector<Row> kRows = {
    {"Anna", 12.5, 2024, 5, 6, true, "a cat sat", qvvalues::DayNumberOf(2024, 5, 6), 3600000},
    {"Ben", -3, 2023, 12, 31, false, "dogs only", qvvalues::DayNumberOf(2023, 12, 31), 0},
    {"Chloe", 0, 2000, 2, 28, true, "", qvvalues::DayNumberOf(2000, 2, 28), 86399000},
};

// EVENTS.DBF with a memo file; fields NAME, AMT, DAY, OK, NOTE, STAMP.
std::string WriteEvents(const testsupport::TempDir& dir) {
    std::vector<std::string> texts;
    // Empty notes are added too, so that memo.columns[i] stays in step with kRows[i].
    for (const Row& r : kRows) texts.push_back(r.note);
    MemoFile memo = WriteFpt(texts, 64, 4);
    std::vector<DbfRecord> recs;
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const Row& r = kRows[i];
        // The values must follow the column order and widths given to WriteDbf below. An empty
        // note is stored as four zero bytes, block number 0, which means no memo. STAMP is two
        // 32-bit numbers, the Julian day and the milliseconds, so the row's day number is moved by
        // DAY_ZERO_JULIAN.
        recs.push_back({{Text(r.name, 10), Num(r.amount, 8, 2), Date(r.y, r.m, r.d), r.ok ? "T" : "F",
                         r.note.empty() ? std::string(4, '\0') : memo.columns[i],
                         Le32(r.stampDay + qvvalues::DAY_ZERO_JULIAN) + Le32(r.stampMs)}});
    }
    // The memo file has to share the table's base name and folder to be found with it.
    dir.write("EVENTS.FPT", memo.bytes);
    return dir.write("EVENTS.DBF", WriteDbf(0x30, {{"NAME", 'C', 10}, {"AMT", 'N', 8, 2}, {"DAY", 'D', 8}, {"OK", 'L', 1},
                                                    {"NOTE", 'M', 4}, {"STAMP", 'T', 8}},
                                            recs))
        .string();
}

// The member order matters: fields is built from engine and calc, so it must come after them and
// is destroyed before them. Building it also makes it the field list calc looks names up in.
struct Bound {
    qvdata::CQvComposite engine;
    qvexpr::QvCalcEngine calc;
    qvscan::QvEngineFields fields{engine, &calc};

    // A compile error is reported with its text but does not stop the test, and the code is
    // returned either way. target is the index of the field the text belongs to, or -1 for none.
    qvexpr::QvCalcCode Compile(const std::string& text, int target = -1) {
        qvexpr::QvCompileOutput out;
        int offset = 0;
        EXPECT_EQ(calc.CompileExpressionProbing(text, offset, out, target), 0) << text;
        return out.code;
    }
    // A calculated field of no table with its text compiled.
    qvdata::QvField* AddCalc(const char* name, const std::string& text) {
        // Compiled before the field exists, so the text cannot refer to the field itself.
        qvexpr::QvCalcCode code = Compile(text);
        qvdata::QvField* f = engine.NewField();
        std::snprintf(f->m_szName, sizeof f->m_szName, "%s", name);
        f->m_dwKind = qvdata::KIND_CALC | qvdata::KIND_ORDERED | qvdata::KIND_ACTIVE;
        f->m_bTable = 255;
        // Text and code are both kept because different steps use them: the qualifying of names
        // rewrites the text, while the use check of QUERY() fields looks at the code.
        f->m_pExprText = text;
        f->m_pCode = code;
        return f;
    }
};

}  // namespace

TEST(EngineBind, ExpressionsOverTheColumnsFollowTheRecords) {
    testsupport::TempDir dir;
    const std::string path = WriteEvents(dir);
    Bound b;
    int slot = -1;
    ASSERT_EQ(b.engine.OpenTables(path, slot, true), 0);
    // Needed here because the expressions read column values; the other tests only compile, or
    // evaluate QUERY().
    ASSERT_EQ(b.engine.PrepareValueBuffers(), 0);

    // Compiled once and run for each record: the code refers to the columns and not to their
    // values.
    const qvexpr::QvCalcCode amount = b.Compile("AMT * 2");
    const qvexpr::QvCalcCode name = b.Compile("TRIM(NAME) + '!'");
    const qvexpr::QvCalcCode day = b.Compile("DAY + 1");
    const qvexpr::QvCalcCode ok = b.Compile("IIF(OK, 'yes', 'no')");
    const qvexpr::QvCalcCode memo = b.Compile("ISBLANK(NOTE)");
    const qvexpr::QvCalcCode stamp = b.Compile("STAMP");
    const qvexpr::QvCalcCode recno = b.Compile("RECNO(EVENTS)");

    for (std::size_t i = 0; i < kRows.size(); ++i) {
        SCOPED_TRACE(i);
        const Row& r = kRows[i];
        // Record numbers start at 1. The move alone is not enough: the record is decoded before
        // the expressions run.
        ASSERT_EQ(b.engine.GoToRecord(slot, static_cast<std::int32_t>(i + 1)), 0);
        b.engine.DecodeRecord(slot);
        // Results arrive as raw bytes whose layout depends on the expression's type, hence the
        // memcpy calls below.
        alignas(8) std::uint8_t out[600];
        std::uint32_t error = 0;
        int fromPrevious = 0;
        auto run = [&](const qvexpr::QvCalcCode& code) {
            // Cleared so that bytes left by the previous expression cannot make a check pass.
            std::memset(out, 0, sizeof out);
            EXPECT_EQ(b.calc.EvaluateExpression(code, out, 0, error, fromPrevious), 0);
            EXPECT_EQ(error, 0u);
        };
        double number = 0;
        run(amount);
        std::memcpy(&number, out, 8);
        EXPECT_DOUBLE_EQ(number, r.amount * 2);
        run(name);
        EXPECT_STREQ(reinterpret_cast<char*>(out), (r.name + "!").c_str());
        run(day);
        std::int32_t dn = 0;
        std::memcpy(&dn, out, 4);
        // Ben's date, 31 December 2023, becomes 1 January 2024, so the sum crosses a year's end.
        EXPECT_EQ(dn, qvvalues::DayNumberOf(r.y, r.m, r.d) + 1);
        run(ok);
        EXPECT_STREQ(reinterpret_cast<char*>(out), r.ok ? "yes" : "no");
        run(memo);
        EXPECT_EQ(out[0], r.note.empty() ? 1 : 0);
        run(stamp);
        double micros = 0;
        std::memcpy(&dn, out, 4);
        // A date and time is a 4-byte day number followed directly by a double of microseconds.
        // The double sits at offset 4, not aligned for its type, so it is copied out. Anna's
        // 3600000 ms come back as 3.6e9.
        std::memcpy(&micros, out + 4, 8);
        EXPECT_EQ(dn, r.stampDay);
        EXPECT_DOUBLE_EQ(micros, r.stampMs * 1000.0);
        run(recno);
        std::memcpy(&number, out, 8);
        EXPECT_DOUBLE_EQ(number, static_cast<double>(i + 1));
    }
}

TEST(EngineBind, QueryDescriptionFollowsTheRunsQueryLetter) {
    testsupport::TempDir dir;
    Bound b;
    int slot = -1;
    ASSERT_EQ(b.engine.OpenTables(WriteEvents(dir), slot, true), 0);
    const qvexpr::QvCalcCode query = b.Compile("QUERY()");
    // Runs the same compiled code each time, so a changed answer comes from the engine's state and
    // not from a new compile. Going through c_str() drops the unused rest of the 600 bytes.
    auto value = [&] {
        std::string out(600, '\0');
        std::uint32_t error = 0;
        int memo = 0;
        b.calc.EvaluateExpression(query, out.data(), 0, error, memo);
        return std::string(out.c_str());
    };
    EXPECT_EQ(value(), "Include all records");  // no rules

    qvscan::QvQueryRules rules(b.calc);
    qvscan::QvQueryLine line;
    line.field = b.engine.FieldIndex(b.engine.FindField(slot, "NAME"));
    line.valueText = "'Anna'";
    ASSERT_TRUE(rules.BuildQueryCode(std::vector<qvscan::QvQueryLine>{line}, b.engine.m_queryCode));
    const std::string rulesText = rules.QueryDescription(b.engine.m_queryCode);
    // rfind with position 0 gives 0 only when the text starts with this prefix.
    ASSERT_EQ(rulesText.rfind("Include all records where ", 0), 0u);
    EXPECT_EQ(value(), rulesText);

    b.engine.m_szFilterText = "AMT > 0";
    // With this letter the filter text is described, although the rules are still set.
    b.fields.SetQueryLetter('o');
    EXPECT_EQ(value(), "Include all records where AMT > 0");
    // Neither the rules nor the filter text is cleared, yet with this letter no condition is
    // described.
    b.fields.SetQueryLetter('E');
    EXPECT_EQ(value(), "Include all records");
}

TEST(EngineBind, QueryFieldsAreCheckedWhereTheyAreUsed) {
    testsupport::TempDir dir;
    Bound b;
    int slot = -1;
    ASSERT_EQ(b.engine.OpenTables(WriteEvents(dir), slot, true), 0);
    qvdata::QvField* q = b.AddCalc("Q", "QUERY()");
    const int qn = b.engine.FieldIndex(q);
    // Compiles a text as if it were Q's own and returns only the error code. Q's stored text and
    // code stay as they were.
    auto compileQ = [&](const std::string& text) {
        qvexpr::QvCompileOutput out;
        int offset = 0;
        return b.calc.CompileExpressionProbing(text, offset, out, qn);
    };
    // Expressions that read Q from before it became a QUERY() field.
    const qvexpr::QvCalcCode bare = b.Compile("Q");
    // Held aside and not yet given to a field, so the compiles that follow find no user of Q.
    const qvexpr::QvCalcCode reads = b.Compile("TRIM(Q) + 'a'");
    EXPECT_EQ(compileQ("QUERY()"), 0);
    // Parentheses around the call still count as QUERY() standing alone; a function or IIF around
    // it does not.
    EXPECT_EQ(compileQ("(QUERY())"), 0);
    EXPECT_EQ(compileQ("IIF(OK, QUERY(), QUERY())"), qvexpr::CALC_ERR_QUERY_NOT_ALONE);
    EXPECT_EQ(compileQ("ISBLANK(QUERY())"), qvexpr::CALC_ERR_QUERY_NOT_ALONE);
    EXPECT_EQ(compileQ("TRIM(NAME)"), 0);  // not a QUERY() field any more
    q->m_dwRole |= 0x8;                    // the field stays marked from its last compile

    // The selection rules use the field, while no filter replaces them.
    qvscan::QvQueryRules rules(b.calc);
    qvscan::QvQueryLine line;
    line.field = qn;
    line.valueText = "'x'";
    ASSERT_TRUE(rules.BuildQueryCode(std::vector<qvscan::QvQueryLine>{line}, b.engine.m_queryCode));
    EXPECT_EQ(compileQ("QUERY()"), qvexpr::CALC_ERR_QUERY_IN_FILTER);
    qvdata::QvField filter;  // the compiled RI_FILTER is no field of the list
    filter.m_pCode = b.Compile("NAME = 'Anna'");
    // From here only the filter's code is checked. The rules still name Q, but the filter reads
    // just NAME, so the compile passes.
    b.engine.m_pFilterField = &filter;
    EXPECT_EQ(compileQ("QUERY()"), 0);
    filter.m_pCode = bare;
    EXPECT_EQ(compileQ("QUERY()"), qvexpr::CALC_ERR_QUERY_IN_FILTER);
    // Both are reset so that the next refusals can only come from another field's use. The pointer
    // also must not outlive the local filter.
    b.engine.m_pFilterField = nullptr;
    b.engine.m_queryCode.clear();

    // Another calculated field reads it.
    qvdata::QvField* user = b.AddCalc("USER", "1");
    // Only the code is replaced and the text remains "1", so the refusal shows that the check
    // follows compiled code.
    user->m_pCode = reads;
    EXPECT_EQ(compileQ("QUERY()"), qvexpr::CALC_ERR_QUERY_FIELD_USED);
    user->m_pCode = b.Compile("2");
    EXPECT_EQ(compileQ("QUERY()"), 0);

    // A user function may not call QUERY() at all.
    qvexpr::QvUserFunction* udf = b.calc.NewUserFunction();
    qvexpr::QvCompileOutput out;
    int offset = 0;
    // Passing udf marks the text as a function's body. The next line compiles in the same
    // function, so it is the call to QUERY() that is refused.
    EXPECT_EQ(b.calc.CompileExpressionProbing("QUERY()", offset, out, -1, udf), qvexpr::CALC_ERR_QUERY_IN_UDF);
    EXPECT_EQ(b.calc.CompileExpressionProbing("'a' + 'b'", offset, out, -1, udf), 0);
}

TEST(EngineBind, ASecondTableQualifiesTheNamesItMadeAmbiguous) {
    testsupport::TempDir dir;
    Bound b;
    int events = -1;
    ASSERT_EQ(b.engine.OpenTables(WriteEvents(dir), events, true), 0);
    // Compiled while EVENTS is the only table, so the bare name is still unique. The two spellings
    // show that case is ignored in lookup but kept in the rewriting.
    qvdata::QvField* byName = b.AddCalc("LABEL", "name + 'x' + NAME");
    qvdata::QvField* byAmount = b.AddCalc("TWICE", "AMT * 2");
    const qvexpr::QvCalcCode before = byName->m_pCode;
    // A total whose condition names the column.
    qvdata::QvField* counted = b.engine.NewField();
    std::snprintf(counted->m_szName, sizeof counted->m_szName, "DRUMS");
    counted->m_bClass = 0x03;
    counted->m_pTotalText = "NAME = 'Drum'";
    counted->m_pTotalExpr = b.Compile(counted->m_pTotalText);

    // Shares NAME with EVENTS but not AMT, so only expressions using NAME have to change.
    const auto packs = dir.write("PACKS.DBF", WriteDbf(0x03, {{"NAME", 'C', 10}, {"KG", 'N', 6, 1}},
                                                       {{{Text("Drum", 10), Num(4.5, 6, 1)}}}));
    int slot = -1;
    ASSERT_EQ(b.engine.OpenTables(packs.string(), slot, true, "PACKS"), 0);
    qvdata::QvField* kg = b.AddCalc("HEAVY", "PACKS->NAME + 'y'");
    // Must follow the opening of the table in slot, as its columns are what the older names are
    // compared with.
    b.engine.QualifyDuplicateNames(slot, b.calc);

    EXPECT_EQ(byName->m_pExprText, "EVENTS->name + 'x' + EVENTS->NAME");
    EXPECT_EQ(byAmount->m_pExprText, "AMT * 2");
    EXPECT_EQ(counted->m_pTotalText, "EVENTS->NAME = 'Drum'");
    // A name that already has its table gets no second prefix.
    EXPECT_EQ(kg->m_pExprText, "PACKS->NAME + 'y'");
    EXPECT_EQ(b.calc.Fields(), &b.fields);  // the caller's field list is back
    // The qualified text compiles to the very code made before, so the rewriting changes the
    // spelling and not the meaning.
    EXPECT_EQ(b.Compile(byName->m_pExprText), before);
    qvexpr::QvCompileOutput out;
    int offset = 0;
    EXPECT_EQ(b.calc.CompileExpressionProbing("NAME", offset, out), qvexpr::CALC_ERR_AMBIGUOUS_FIELD);

    // The RI_MEMO text file's fields (slot -1) against the tables' fields.
    qvdata::QvField* entry = b.engine.NewField();
    std::snprintf(entry->m_szName, sizeof entry->m_szName, "AMT");
    entry->m_bTable = 252;
    b.engine.QualifyDuplicateNames(-1, b.calc);
    // AMT was unique among the tables, and becomes ambiguous only through the text file's field of
    // the same name.
    EXPECT_EQ(byAmount->m_pExprText, "EVENTS->AMT * 2");
}

TEST(EngineBind, TableLevelIsTheDeepestOneToManyRoot) {
    // 0 master; 1 one-to-many below 0 with 2 one-to-one below 1; 3 one-to-many below 0 after 1.
    qvdata::CQvComposite e;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(e.NewTableSlot(), i);
    // Adds the child at the end of its parent's list, so the order of the calls is the order of
    // the siblings: 3 comes after 1. Flag 0x80 marks a one-to-many link.
    auto link = [&](int child, int parent, bool many) {
        qvdata::QvTableSlot* c = e.Slot(child);
        qvdata::QvTableSlot* p = e.Slot(parent);
        c->m_pParent = p;
        c->m_bLinkFlags = many ? 0x80 : 0;
        qvdata::QvTableSlot** at = &p->m_pFirstChild;
        while (*at) at = &(*at)->m_pNextSibling;
        *at = c;
    };
    link(1, 0, true);
    link(2, 1, false);
    link(3, 0, true);
    qvscan::QvEngineFields f(e);
    // Slot 2 hangs one-to-one below 1, so it counts as level 1. Slots 2 and 3 lead to the roots 1
    // and 3, equally deep, and the later one, 3, wins whichever slot is named first.
    const struct {
        std::vector<int> slots;
        int level;
    } cases[] = {{{0, 2}, 1}, {{2, 0}, 1}, {{0}, 0}, {{2, 3}, 3}, {{3, 2}, 3}, {{1, 2}, 1}};
    for (const auto& c : cases) EXPECT_EQ(f.TableLevelRoot(c.slots), c.level) << c.slots.size() << " " << c.slots[0];
}

// Closing the run frees the fields; the filter and the rules that pointed into them go too, so a
// later compile's use check never reads a freed field.
TEST(EngineBind, ClosingTheRunDropsTheFilterAndRules) {
    testsupport::TempDir dir;
    Bound b;
    int slot = -1;
    ASSERT_EQ(b.engine.OpenTables(WriteEvents(dir), slot, true), 0);
    // The engine owns the field AddCalc made, so this pointer would dangle once CloseAll frees the
    // fields.
    b.engine.m_pFilterField = b.AddCalc("F", "NAME = 'Anna'");
    // Arbitrary bytes: the code is never run here and only has to be non-empty before the close.
    b.engine.m_queryCode = {1, 2, 3};
    b.engine.CloseAll();
    EXPECT_EQ(b.engine.m_pFilterField, nullptr);
    EXPECT_TRUE(b.engine.m_queryCode.empty());
}

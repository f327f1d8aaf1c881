// The data dictionary applied to the tables a run opens: hidden columns, descriptions, and
// formula fields of a table and of the whole report.
#include <gtest/gtest.h>

#include <algorithm>

#include "scan_fixture.h"

using namespace qvscan;
using namespace qvdata;
using namespace qvtest;
using namespace scantest;

TEST(Dictionary, HidesDescribesAndAddsFormulas) {
    Db db;
    db.Write();
    // The rows give table, field, description and formula, then the hidden mark and a further
    // flag, which AMT's row sets. The row without a field name adds nothing. NOFIELD is a table
    // formula that uses no column and is left out. GLOBALF belongs to no table and may be
    // constant, but BADGLOB is dropped because it names a column.
    WriteDictionary(db, {{"ORDERS", "NOTE", "", "", true},
                         {"ORDERS", "AMT", "Order amount", "", false, true},
                         {"ORDERS", "", "", ""},
                         {"ORDERS", "DOUBLE", "Twice", "AMT *\r\n 2"},
                         {"ORDERS", "NOFIELD", "", "1 + 1"},
                         {"", "GLOBALF", "", "2 + 3"},
                         {"", "BADGLOB", "", "AMT + 1"}});
    for (const char* letter : {"I", "S"}) {
        CQvComposite engine;
        CQvScan scan(engine);
        scan.m_settings.tempDirectory = db.dir.path().string();
        // The paths and the letter must be set before OpenTables, because opening a table is what
        // applies the dictionary.
        scan.m_dictionary.dataDict = db.Path("DICT.DBF");
        scan.m_dictionary.dataDictIndex = db.Path("DICT.NTX");
        scan.m_runQueryLetter = letter;
        int slot = -1;
        ASSERT_EQ(engine.OpenTables(db.Path("ORDERS.DBF"), slot, true), 0);
        std::vector<std::string> names;
        for (QvField* f = engine.m_pFieldList; f; f = f->m_pNext) names.push_back(f->m_szName);
        if (std::string(letter) == "S") {
            EXPECT_EQ(names, (std::vector<std::string>{"OKEY", "CUST", "AMT", "REG", "NOTE"}));  // not applied
            continue;
        }
        // NOTE is gone, and the formula fields follow the table's own columns. DOUBLE is accepted
        // although its text contains a line break.
        EXPECT_EQ(names, (std::vector<std::string>{"OKEY", "CUST", "AMT", "REG", "DOUBLE", "GLOBALF"}));
        QvField* amt = engine.FindField(0, "AMT");
        EXPECT_EQ(amt->m_comment, "Order amount");
        EXPECT_EQ(amt->m_dwDictFlags & 0x2, 0x2u);
        int dbl = -1, glob = -1;
        ASSERT_TRUE(scan.FindFieldByName("DOUBLE", dbl, true));
        ASSERT_TRUE(scan.FindFieldByName("GLOBALF", glob, true));
        EXPECT_EQ(engine.FieldAt(dbl)->m_comment, "Twice");
        std::vector<double> values;
        // The order of evaluation is built before the run is prepared; a null result means that
        // every calculated field could be placed.
        ASSERT_EQ(scan.BuildEvaluationOrder(), nullptr);
        ASSERT_EQ(scan.PrepareRun(true), 0);
        // The code is kept after the loop to tell the end of the data from a failed read.
        int r;
        while ((r = scan.ScanNext()) == 0) values.push_back(scan.NumberOf(*engine.FieldAt(dbl)) + scan.NumberOf(*engine.FieldAt(glob)));
        EXPECT_EQ(r, QVERR_END_OF_DATA);
        // Each value is AMT * 2 + 5, so amounts of 10, 20 and 30 give 25, 45 and 65.
        EXPECT_EQ(values, (std::vector<double>{25, 45, 65}));
    }
}

TEST(Dictionary, TableFormulasTakeTheirTablesColumnsAndGlobalsLoadWithoutAMaster) {
    Db db;
    db.Write();
    // ORDERS has an OKEY too: the ITEMS formula must mean ITEMS' own.
    WriteDictionary(db, {{"ITEMS", "IKEY", "Item key", "OKEY + \"-\" + STR(QTY, 1)"},
                         {"", "GLOBALF", "", "2 + 3"},
                         {"", "BADGLOB", "", "AMT + 1"}});
    // ORDERS is opened here, before the dictionary is set, so the dictionary first takes effect
    // when ITEMS is opened.
    ScanRun run(db);
    CQvScan& scan = *run.scan;
    scan.m_dictionary.dataDict = db.Path("DICT.DBF");
    scan.m_dictionary.dataDictIndex = db.Path("DICT.NTX");
    scan.m_runQueryLetter = "?";
    const int items = run.Open(db, "ITEMS.DBF");
    // Slot 0 is taken by ORDERS.
    ASSERT_GT(items, 0);
    int ikey = -1;
    ASSERT_TRUE(scan.FindFieldByName("IKEY", ikey, true));
    QvField& f = *run.engine->FieldAt(ikey);
    EXPECT_EQ(f.m_bTable, items);
    // The stored text has its short column names written out with their table. OKEY becomes
    // ITEMS->OKEY although slot 0 has a column of that name too.
    EXPECT_EQ(f.m_pExprText, "ITEMS->OKEY + \"-\" + STR(ITEMS->QTY, 1)");

    CQvComposite engine;
    CQvScan bare(engine);
    // This scan opens no table, so the formulas of the whole report have to be loaded by a direct
    // call.
    bare.m_dictionary = scan.m_dictionary;
    bare.m_runQueryLetter = "I";
    EXPECT_EQ(bare.LoadGlobalFormulas(), 0);
    std::vector<std::string> names;
    for (QvField* g = engine.m_pFieldList; g; g = g->m_pNext) names.push_back(g->m_szName);
    // IKEY belongs to a table and BADGLOB needs a column, so neither is added, and the load still
    // returns 0.
    EXPECT_EQ(names, std::vector<std::string>{"GLOBALF"});
    EXPECT_EQ(engine.m_pFieldList->m_bTable, OWNER_NONE);
    ASSERT_EQ(bare.BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(bare.EvalCalcField(*engine.m_pFieldList), 0);
    bare.m_runQueryLetter = "S";
    EXPECT_EQ(bare.LoadGlobalFormulas(), 0);
    // The one field is the GLOBALF loaded before; under S the call succeeds and adds nothing.
    EXPECT_EQ(engine.m_nFields, 1);
}


// The RI_MEMO text file and the text-field composer.
#include <gtest/gtest.h>

#include "scan_fixture.h"

using namespace qvscan;
using namespace qvdata;
using namespace scantest;

namespace {

// Walks from the first text field to the end of the engine's field list, so it reports what the
// text file added and in what order. A negative m_iFirstTextField ends the loop at once and gives
// an empty list.
std::vector<std::string> Entries(ScanRun& run) {
    std::vector<std::string> names;
    for (int i = run.scan->m_iFirstTextField; i >= 0 && i < run.engine->m_nFields; ++i) names.push_back(run.engine->FieldAt(i)->m_szName);
    return names;
}

// Composes a text-file entry against the record the scan now stands on, with neither previous
// values nor style data asked for. The lookup uses the "TXT::" prefix, so the file must have been
// opened under the name "TXT".
std::string Compose(ScanRun& run, const char* name) {
    int index = -1;
    EXPECT_TRUE(run.scan->FindFieldByName(std::string("TXT::") + name, index, true));
    QvComposedText out;
    EXPECT_EQ(run.scan->ComposeText(*run.engine->FieldAt(index), false, false, out), 0);
    return out.text;
}

}  // namespace

TEST(TextFile, EntriesAndWholeFileMemos) {
    Db db;
    db.Write();
    // An entry starts with a dot at the start of a line or right after a form feed, and its name
    // turns spaces and dots into underscores: "A B.C" gives A_B_C. Text that doesn't open with an
    // entry becomes a single memo named after the source, "TXT". A malformed header later in the
    // file discards the valid entries before it as well, while an unclosed last entry is dropped
    // without an error.
    struct Case {
        std::string file;
        int code;
        std::vector<std::string> names;
    } cases[] = {
        {"Just some text\nover two lines", 0, {"TXT"}},
        {".NOTES\n{Hello}\r\n\n.A B.C\r\n{x\ny}", 0, {"NOTES", "A_B_C"}},
        {".NOTES\n{Hello}\n .X\n{y}", QVERR_READ_MEMO, {}},
        {".NOTES\n{Hello}\n.LAST\n{never closed", 0, {"NOTES"}},
        {"\n  \f.ONE\n{1}", 0, {"TXT"}},
        {"\n\f.ONE\n{1}.TWO\n{2}", 0, {"ONE", "TWO"}},
    };
    // The cases share one database and rewrite the same memo.txt, so each takes a new ScanRun;
    // otherwise fields from an earlier case would show up in Entries.
    for (const Case& c : cases) {
        ScanRun run(db);
        db.dir.write("memo.txt", c.file);
        EXPECT_EQ(run.scan->OpenTextFile(db.Path("memo.txt"), "TXT"), c.code) << c.file;
        EXPECT_EQ(Entries(run), c.names) << c.file;
    }
}

TEST(TextFile, UnreadableFile) {
    Db db;
    db.Write();
    ScanRun run(db);
    EXPECT_EQ(run.scan->OpenTextFile(db.Path("missing.txt"), "TXT"), QVERR_OPEN_TEXT_FILE);
}

TEST(Composer, FoldsBreaksInsertsFieldsAndAppliesStyles) {
    Db db;
    db.Write();
    // A lone line break folds into a space, while two or more in a row are kept as they are. After
    // <R> the break that follows is absorbed, so "A<R>\nB" has one break and not a break plus a
    // space. References and codes that can't be resolved stay in the text literally.
    struct Case {
        std::string text, composed;
    } cases[] = {
        {"A\nB", "A B"},
        {"A\n\nB", "A\n\nB"},
        {"A\n\n\nB", "A\n\n\nB"},
        {"A<R>\nB", "A\nB"},
        {"Order \\OKEY of \\ORDERS->CUST\\!", "Order 001 of AAA!"},
        {"\\NOPE stays", "\\NOPE stays"},
        {"Amount \\AMT\nnext", "Amount 10.00 next"},
        {"<B>bold<N> plain", "bold plain"},
        {"<BB>x", "<BB>x"},
        {"<B U>x", "<B U>x"},
        {"<<B>x", "<B>x"},
        {"<FCourier>x", "<FCourier>x"},
        {"tab\there", "tab here"},
        {"path C:\\TEMP", "path C:\\TEMP"},  // no field TEMP at the end: the tail stays
        {"Price < 10", "Price < 10"},        // an unclosed "<" at the end
        {"Price <B", "Price "},              // an unclosed "<" of valid codes sets them
    };
    // Case i becomes entry Ci, so case 1 is written as ".C1\n{A\n\nB}\n" and one scan run serves
    // the whole table.
    std::string file;
    for (std::size_t i = 0; i < std::size(cases); ++i) file += ".C" + std::to_string(i) + "\n{" + cases[i].text + "}\n";
    db.dir.write("memo.txt", file);
    ScanRun run(db);
    ASSERT_EQ(run.scan->OpenTextFile(db.Path("memo.txt"), "TXT"), 0);
    // A full pass finishes with QVERR_END_OF_DATA, which is the expected result here. It leaves
    // the scan past the last record, hence the rewind and single step below.
    ASSERT_EQ(run.ScanAll([] {}, true), QVERR_END_OF_DATA);
    // Values of the first record for the references.
    ASSERT_EQ(run.scan->Rewind(), 0);
    ASSERT_EQ(run.scan->ScanNext(), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Compose(run, ("C" + std::to_string(i)).c_str()), cases[i].composed) << cases[i].text;
}

TEST(Composer, StyleBytesSizesAndFonts) {
    Db db;
    db.Write();
    db.dir.write("memo.txt", ".S\n{<B>ab<N>c<P10.5>d<FArial>e<D>f}");
    ScanRun run(db);
    // Index 3 is what the low 16 bits of the attribute must hold for the character set in Arial.
    run.scan->m_findFontByFace = [](std::string_view face) { return face == "Arial" ? 3 : -1; };
    ASSERT_EQ(run.scan->OpenTextFile(db.Path("memo.txt"), "TXT"), 0);
    int index = -1;
    ASSERT_TRUE(run.scan->FindFieldByName("S", index, true));
    QvField& f = *run.engine->FieldAt(index);
    // Sizes are held in tenths, so this is 10.0 and <P10.5> gives 105 in the high 16 bits. It has
    // to be set before composing, because <D> returns to the field's own size: "f", at position 5,
    // ends with 100 << 16 and font index 0.
    f.m_nFontSize = 100;
    QvComposedText out;
    ASSERT_EQ(run.scan->ComposeText(f, false, true, out), 0);
    EXPECT_EQ(out.text, "abcdef");
    EXPECT_EQ(out.style, (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(out.attribute[3] >> 16, 105u);
    EXPECT_EQ(out.attribute[4] & 0xFFFF, 3u);
    EXPECT_EQ(out.attribute[5], 100u << 16);
}

TEST(Composer, MemoEditorBreaksOfATableMemo) {
    Db db;
    // Holds both kinds of break: "\r\n" typed by the user, and "\x8D\n" where the editor wrapped
    // the line. With memoEditor on, the first stays a break and the second disappears; with it
    // off, both fold to a space and the \x8D byte remains.
    db.orders[0].note = "Line one\r\nline two \x8D\nwraps\n\nPara";
    db.Write();
    for (int editor : {1, 0}) {
        ScanRun run(db);
        run.scan->m_settings.memoEditor = editor;
        ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
        ASSERT_EQ(run.scan->PrepareRun(true), 0);
        ASSERT_EQ(run.scan->ScanNext(), 0);
        QvComposedText out;
        ASSERT_EQ(run.scan->ComposeText(run.F(0, "NOTE"), false, false, out), 0);
        EXPECT_EQ(out.text, editor ? "Line one\nline two wraps\n\nPara" : "Line one line two \x8D wraps\n\nPara") << editor;
        std::string window;
        ASSERT_EQ(run.scan->ComposeTextField(run.F(0, "NOTE"), false, 255, window), 0);
        EXPECT_EQ(window.substr(0, 4), "Line");
        // The text position carries over between calls on the same record: this one begins at
        // "one", just past the five characters of "Line ", and not at the start again.
        ASSERT_EQ(run.scan->ComposeTextField(run.F(0, "NOTE"), false, 5, window), 0);
        EXPECT_EQ(window.substr(0, 3), "one");
    }
}

TEST(Composer, MemoBlockPastTheEndOfItsFileIsEmpty) {
    Db db;
    db.orders[0].note = "text";
    db.Write();
    // Must come after Write, which would otherwise put the memo back. The record still points to a
    // block beyond these 512 bytes.
    db.dir.write("ORDERS.DBT", std::string(512, '\0'));  // the memo's block is gone
    ScanRun run(db);
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    ASSERT_EQ(run.scan->ScanNext(), 0);
    QvComposedText out;
    EXPECT_EQ(run.scan->ComposeText(run.F(0, "NOTE"), false, false, out), 0);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(run.scan->ScanNext(), 0);  // the scan goes on
}

TEST(Composer, ReferenceToAFieldTheRunDoesNotRead) {
    Db db;
    db.Write();
    db.dir.write("memo.txt", ".C\n{\\AMT and \\TWICE}\n");
    ScanRun run(db);
    ASSERT_EQ(run.scan->OpenTextFile(db.Path("memo.txt"), "TXT"), 0);
    QvField* twice = run.scan->AddCalcField("TWICE", "AMT * 2");
    ASSERT_NE(twice, nullptr);
    QvField& amt = run.F(0, "AMT");
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    // Cleared once the evaluation order exists but before PrepareRun, so the run is prepared with
    // both fields inactive.
    for (QvField* f : {&amt, twice}) f->m_dwKind &= ~static_cast<std::uint32_t>(KIND_ACTIVE);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    for (QvField* f : {&amt, twice}) {  // as a run leaves a field it does not read
        f->m_valueStore.clear();
        f->m_pValue = f->m_pPrevValue = nullptr;
    }
    ASSERT_EQ(run.scan->ScanNext(), 0);
    ASSERT_EQ(run.scan->ScanNext(), 0);
    // The second record has AMT 20.00, so composing must fetch AMT and calculate TWICE on demand,
    // although neither holds a value buffer beforehand.
    EXPECT_EQ(Compose(run, "C"), "20.00 and 40.00");
    // The run goes on reading what it read before.
    EXPECT_FALSE(amt.m_dwKind & KIND_ACTIVE);
    EXPECT_FALSE(twice->m_dwKind & KIND_ACTIVE);
    // Composing again on the third record shows that the values fetched on demand follow the scan
    // and aren't left over from the second.
    ASSERT_EQ(run.scan->ScanNext(), 0);
    EXPECT_EQ(Compose(run, "C"), "30.00 and 60.00");
}

// A memo printed as its previous value (a group footer) shows the values its references had in
// that record: the scan pass over every new memo value gives the referenced fields previous
// values. The pass itself composes nothing and leaves the window at the text's start.
TEST(Composer, ScanPassKeepsTheReferencedFieldsPreviousValues) {
    Db db;
    db.orders[0].note = "Amount \\AMT of \\OKEY";
    db.orders[1].note = "Second \\AMT";
    db.Write();
    ScanRun run(db);
    QvField& note = run.F(0, "NOTE");
    QvField& amt = run.F(0, "AMT");
    // Only the memo is asked to keep its previous value; AMT has none after PrepareRun, as the
    // null check below confirms.
    note.m_nKeepPrev = 1;
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    ASSERT_EQ(amt.m_pPrevValue, nullptr);
    ASSERT_EQ(run.scan->ScanNext(), 0);

    // Starts non-empty so that the -1 call is seen to clear the window, not merely leave it alone.
    std::string window = "stale";
    ASSERT_EQ(run.scan->ComposeTextField(note, false, -1, window), 0);
    EXPECT_EQ(window, "");
    EXPECT_NE(amt.m_pPrevValue, nullptr);  // the pass gave the referenced field a previous value
    ASSERT_EQ(run.scan->ComposeTextField(note, false, 255, window), 0);
    EXPECT_EQ(window, "Amount 10.00 of 001");

    ASSERT_EQ(run.scan->ScanNext(), 0);
    QvComposedText previous, current;
    // With previous set, the first record's memo text is combined with that record's AMT and OKEY,
    // though the scan already stands on the second, where AMT is 20.00.
    ASSERT_EQ(run.scan->ComposeText(note, true, false, previous), 0);
    ASSERT_EQ(run.scan->ComposeText(note, false, false, current), 0);
    EXPECT_EQ(previous.text, "Amount 10.00 of 001");
    EXPECT_EQ(current.text, "Second 20.00");
}

// The memo's references are found by the pass the scan runs on its own between records.
TEST(Composer, ScanBetweenRecordsFindsTheReferences) {
    Db db;
    db.orders[0].note = "Was \\AMT";
    db.Write();
    ScanRun run(db);
    QvField& note = run.F(0, "NOTE");
    note.m_nKeepPrev = 1;
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    ASSERT_EQ(run.scan->ScanNext(), 0);
    // No compose call comes between the two steps, so this one has to find \AMT in the first memo
    // and keep 10.00 before the second record replaces it.
    ASSERT_EQ(run.scan->ScanNext(), 0);
    QvComposedText previous;
    ASSERT_EQ(run.scan->ComposeText(note, true, false, previous), 0);
    EXPECT_EQ(previous.text, "Was 10.00");
}

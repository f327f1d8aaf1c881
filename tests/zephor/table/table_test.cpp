/*
 * Checks the table library on small dBASE files in a temporary folder: typed fields, CP850 text,
 * index orders, filters, deletion, locks, notices and copying between tables. Every test starts
 * from a new five-record table, opens one or more servers on it, and compares what a server, a
 * second server or the raw file then shows. Walk gives the EV1010 keys in the order in force, so
 * expected orders are written as lists of keys. Date format, epoch, search path, deleted-record
 * setting and error hook do not belong to a server, so a test that changes one sets it back before
 * it ends.
 */
#include <fstream>

#include "fixture.h"
#include "tests/support/search_path_guard.h"

using namespace tabletest;
namespace rt = zephor::rt;
namespace tb = zephor::table;

namespace {

// The tests count on these record numbers: 1 US/2, 2 DE/10, 3 US/1, 4 FR/7, 5 DE/1. Key order is
// DE/1, DE/10, FR/7, US/1, US/2. Records 1 and 3 share a date and record 4 has none, which gives
// date orders a tie and an empty key part.
std::vector<Row> SampleRows() {
    return {{"US/2", Date::FromYmd(1999, 5, 1), 3},  {"DE/10", Date::FromYmd(1998, 1, 2), 1},
            {"US/1", Date::FromYmd(1999, 5, 1), 2},  {"FR/7", Date{}, 4},
            {"DE/1", Date::FromYmd(2001, 12, 24), 5}};
}

// The members are built in this order, and path needs dir to exist already. Servers opened in a
// test body are gone before the fixture removes the folder, and since each test gets its own
// fixture, a test may damage or empty its table freely.
class TableTest : public ::testing::Test {
protected:
    TableSettings settings;
    testsupport::TempDir dir;
    std::filesystem::path path = MakeTable(dir, "Event.dbf", SampleRows());
};

}  // namespace

TEST_F(TableTest, FieldsReadBackAtFullWidthAndTyped) {
    DbServer t(path.string());
    ASSERT_TRUE(t.Used());
    EXPECT_EQ(t.LastStatus(), Status::Ok);
    EXPECT_EQ(t.FCount(), 6);
    // Field names are matched without regard to case, and positions count from 1.
    EXPECT_EQ(t.FieldPos("ev1020"), 2);
    EXPECT_EQ(t.FieldName(3), "EV1221");
    EXPECT_EQ(t.LastRec(), 5);
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_EQ(t.GetString("EV1010"), "US/2                ");
    EXPECT_EQ(t.GetDate("EV1020"), Date::FromYmd(1999, 5, 1));
    EXPECT_EQ(t.GetNumber("EV1030"), 3);
    EXPECT_FALSE(t.GetLogical("COMPLETE"));
    EXPECT_TRUE(t.FieldGet("NOPE").IsNil());
    // An unknown field gives Nil rather than stopping the program, so the status is what tells it
    // from an empty value.
    EXPECT_EQ(t.LastStatus(), Status::NoField);
    t.GoTo(4);
    EXPECT_TRUE(t.GetDate("EV1020").IsEmpty());
    // Text is cut to the width; the record buffer reaches the file on a move.
    ASSERT_TRUE(t.FieldPut("EV1010", std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ")));
    ASSERT_TRUE(t.FieldPut("COMPLETE", true));
    ASSERT_TRUE(t.FieldPut("EV1221", 9.5));
    // Leaving record 4 and coming back makes the values below come from the written record, not
    // from the edit in progress.
    t.GoTop();
    t.GoTo(4);
    EXPECT_EQ(t.GetString("EV1010"), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_TRUE(t.GetLogical("COMPLETE"));
    EXPECT_DOUBLE_EQ(t.GetNumber("EV1221"), 9.5);
    // Wrong kinds are refused.
    EXPECT_FALSE(t.FieldPut("EV1030", std::string("12")));
    EXPECT_EQ(t.LastStatus(), Status::TypeMismatch);
    // At the end of the file fields read empty and cannot be written.
    t.GoBottom();
    // GoBottom stands on the last record; it takes one step more to be at the end of the file.
    t.Skip();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.GetString("EV1010"), std::string(20, ' '));
    EXPECT_FALSE(t.FieldPut("EV1030", 1));
    EXPECT_EQ(t.LastStatus(), Status::NoRecord);
}

// EV1030 is two characters wide, so 99 and -1 fit while 100 and -10 need three. EV1221 is four
// wide with two decimals, so 9.99 fits exactly and 10 would need the five characters of 10.00.
TEST_F(TableTest, NumberThatDoesNotFitIsRefused) {
    DbServer t(path.string());
    struct Case {
        const char* field;
        double v;
        bool fits;
        const char* stored;
    } cases[] = {
        {"EV1030", 99, true, "99"},   {"EV1030", -1, true, "-1"},  {"EV1030", 100, false, nullptr},
        {"EV1030", -10, false, nullptr}, {"EV1221", 9.99, true, "9.99"}, {"EV1221", 10, false, nullptr},
        {"EV1221", 0.5, true, "0.50"},
    };
    for (const auto& c : cases) {
        t.GoTo(1);
        // The 7 also serves the refused cases: reading it back proves that the failed write left
        // the field untouched.
        ASSERT_TRUE(t.FieldPut(c.field, 7)) << t.LastError().message;  // a known value first (fits both)
        EXPECT_EQ(t.FieldPut(c.field, c.v), c.fits) << c.field << " " << c.v;
        int pos = t.FieldPos(c.field);
        if (c.fits) {
            EXPECT_EQ(rt::AllTrim(t.FieldGetRaw(pos)), c.stored);
        } else {
            EXPECT_EQ(t.LastStatus(), Status::Overflow);
            // The message has to name the field, so that a user with a whole form open can tell
            // which entry was refused.
            EXPECT_NE(t.LastError().message.find(c.field), std::string::npos);
            EXPECT_EQ(t.GetNumber(c.field), 7);  // the old value stays; no asterisks
        }
    }
}

// Text is UTF-8 in the program and CP850 in the file. A character without a CP850 form becomes a
// question mark, and that is what is read back, even before the record is left.
TEST_F(TableTest, TextIsStoredInCp850) {
    {
        DbServer t(path.string());
        t.GoTo(1);
        ASSERT_TRUE(t.FieldPut("TEXT", std::string("Zürich – Ærø")));  // the dash has no CP850 form
        ASSERT_TRUE(t.Commit());
        EXPECT_EQ(t.GetString("TEXT"), rt::PadR("Zürich ? Ærø", 30));
    }
    // The server above is closed by now, so this reads what really reached the disk: 0x81 for ü,
    // 0x92 for Æ and 0x9B for ø.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(bytes.find("Z\x81rich ? \x92r\x9B"), std::string::npos);
    // Keys hold the stored bytes; a seek key in UTF-8 finds them.
    DbServer t(path.string());
    ASSERT_TRUE(t.CreateIndex((dir / "Text").string(), "TEXT"));
    ASSERT_TRUE(t.Seek(Value("Zü")));
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_NE(dir.read("Text.ntx").find("Z\x81rich ? \x92r\x9B"), std::string::npos);
    // Keys are compared by their stored bytes, so a plain u does not find ü.
    EXPECT_FALSE(t.Seek(Value("Zu")));
}

TEST_F(TableTest, OrdersSeekAndSkip) {
    DbServer t(path.string());
    ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010")) << t.LastError().message;
    // The key puts the date as eight digits before the text. FR/7 has no date, so its key starts
    // with blanks and sorts first; the two records of 19990501 are then told apart by EV1010, US/1
    // before US/2.
    ASSERT_TRUE(t.CreateIndex((dir / "Event2").string(), "DTOS(ev1020)+ev1010")) << t.LastError().message;
    EXPECT_TRUE(std::filesystem::exists(dir / "Event.ntx"));
    EXPECT_EQ(t.OrderCount(), 2);
    // A newly created index becomes the controlling order, unlike one added with SetIndex, where
    // the first opened stays in control (see below).
    EXPECT_EQ(t.IndexOrd(), 2);
    EXPECT_EQ(Walk(t), (std::vector<std::string>{"FR/7", "DE/10", "US/1", "US/2", "DE/1"}));
    t.SetOrder(1);
    EXPECT_EQ(Walk(t), (std::vector<std::string>{"DE/1", "DE/10", "FR/7", "US/1", "US/2"}));
    // Order 0 is record order; both indexes stay open.
    t.SetOrder(0);
    EXPECT_EQ(Walk(t), (std::vector<std::string>{"US/2", "DE/10", "US/1", "FR/7", "DE/1"}));

    // A fresh server opens the files by bare name through the search path.
    const testsupport::SearchPathGuard keepPath;
    rt::SetPath(dir.path().string());
    // Neither the case nor the extension has to match: EVENT finds Event.dbf and event.NTX finds
    // Event.ntx.
    DbServer u("EVENT");
    ASSERT_TRUE(u.Used()) << u.LastError().message;
    ASSERT_TRUE(u.SetIndex("event.NTX"));
    ASSERT_TRUE(u.SetIndex("EVENT2"));
    EXPECT_EQ(u.IndexOrd(), 1);
    EXPECT_TRUE(u.SetOrder(1));
    // Two indexes are open, so 3 names no order and is refused.
    EXPECT_FALSE(u.SetOrder(3));
    // A text key shorter than the index key matches as a prefix, and the first match in order
    // wins. The last member is the trimmed EV1010 where the cursor ends up; after a miss that is
    // the end of the file, where fields read blank.
    struct Case {
        Value key;
        bool found;
        const char* at;
    } cases[] = {
        {Value("DE/1"), true, "DE/1"},                  // prefix of "DE/10" too: the first in order
        {Value("DE/10"), true, "DE/10"},
        {Value(rt::PadR("US/1", 20)), true, "US/1"},   // full width
        {Value("US"), true, "US/1"},
        {Value("XX"), false, ""},
        {Value("A"), false, ""},                        // no soft seek: before every key is not found
        {Value(""), true, "DE/1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u.Seek(c.key), c.found) << c.key.AsString();
        EXPECT_EQ(u.GetPlace().found, c.found);
        EXPECT_EQ(u.Eof(), !c.found);
        EXPECT_EQ(rt::Trim(u.GetString("EV1010")), c.at);
    }
    u.SetOrder(2);
    EXPECT_TRUE(u.Seek(Value("19990501US/2")));
    EXPECT_EQ(rt::Trim(u.GetString("EV1010")), "US/2");
    // On a text order a date is sought as its eight digits, here 19990501, so it stops at US/1,
    // the first of the two records with that date.
    EXPECT_TRUE(u.Seek(Value(Date::FromYmd(1999, 5, 1))));
    EXPECT_EQ(rt::Trim(u.GetString("EV1010")), "US/1");
    // Skip in both directions, with BOF and EOF.
    u.GoTop();
    EXPECT_FALSE(u.Bof());
    // A step back from the first record sets Bof but does not move the cursor off that record.
    u.Skip(-1);
    EXPECT_TRUE(u.Bof());
    EXPECT_EQ(rt::Trim(u.GetString("EV1010")), "FR/7");
    u.GoBottom();
    u.Skip(1);
    EXPECT_TRUE(u.Eof());
    // From the end, the first step back reaches the last record, DE/1, and the second reaches
    // US/2.
    u.Skip(-2);
    EXPECT_EQ(rt::Trim(u.GetString("EV1010")), "US/2");
    u.Seek(Value("XX"));
    EXPECT_FALSE(u.Seek(Value(12)));  // no number key on a text order
    // This server has no index open, and Seek needs an order: that is a wrong call, not a key that
    // was not found.
    DbServer none(path.string());
    EXPECT_FALSE(none.Seek(Value("US")));
    EXPECT_EQ(none.LastStatus(), Status::BadArgument);
    rt::SetPath("");
}

// The first two edits have no Commit of their own: the Append that leaves the record has to carry
// them into both table and index. Keys sort as text, so DE/5 comes after DE/10.
TEST_F(TableTest, IndexFollowsChangesAndAppends) {
    DbServer t(path.string());
    ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010"));
    ASSERT_TRUE(t.Seek(Value("FR/7")));
    ASSERT_TRUE(t.FieldPut("EV1010", std::string("AA/1")));
    ASSERT_TRUE(t.Append());
    ASSERT_TRUE(t.FieldPut("EV1010", std::string("ZZ/9")));
    ASSERT_TRUE(t.Append());
    ASSERT_TRUE(t.FieldPut("EV1010", std::string("DE/5")));
    ASSERT_TRUE(t.Commit());
    EXPECT_EQ(Walk(t), (std::vector<std::string>{"AA/1", "DE/1", "DE/10", "DE/5", "US/1", "US/2", "ZZ/9"}));
    t.Close();
    // What was written is what a new open reads from the file.
    DbServer u(path.string());
    // The index is opened as it lies on disk, not created again, so a key missing from the file
    // would show here.
    ASSERT_TRUE(u.SetIndex((dir / "Event.ntx").string()));
    EXPECT_EQ(Walk(u), (std::vector<std::string>{"AA/1", "DE/1", "DE/10", "DE/5", "US/1", "US/2", "ZZ/9"}));
    EXPECT_FALSE(u.Seek(Value("FR/7")));
}

TEST_F(TableTest, FilterAndDeletedRecordsAreHidden) {
    DbServer t(path.string());
    ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010"));
    ASSERT_TRUE(t.Seek(Value("DE/10")));
    ASSERT_TRUE(t.Delete());
    EXPECT_TRUE(t.Deleted());
    EXPECT_EQ(rt::Trim(t.GetString("EV1010")), "DE/10");  // stays current
    EXPECT_EQ(Walk(t), (std::vector<std::string>{"DE/1", "FR/7", "US/1", "US/2"}));
    // A deleted record keeps its place in the index, so Seek has to pass over it and end at the
    // end of the file.
    EXPECT_FALSE(t.Seek(Value("DE/10")));
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.Seek(Value("DE/1")));
    EXPECT_EQ(rt::Trim(t.GetString("EV1010")), "DE/1");
    EXPECT_EQ(t.LastRec(), 5);  // deleted records count until packed

    // The numbers are 5 for DE/1, 4 for FR/7 and 3 for US/2; US/1 has 2 and drops out.
    t.SetFilter([](DbServer& s) { return s.GetNumber("EV1030") >= 3; });
    EXPECT_EQ(Walk(t), (std::vector<std::string>{"DE/1", "FR/7", "US/2"}));
    EXPECT_FALSE(t.Seek(Value("US/1")));  // hidden by the filter
    t.ClearFilter();
    EXPECT_EQ(Walk(t).size(), 4u);

    // A step back from a hidden record that none shown comes before lands on the first one shown
    // after it: in the order (FR/7 hidden, US/1 next) and in record order (4 hidden, 5 next).
    const auto keyIs = [](const char* prefix) {
        // The pointer itself is captured, which holds for the literals passed below because they
        // live as long as the program.
        return [prefix](DbServer& s) { return s.GetString("EV1010").rfind(prefix, 0) == 0; };
    };
    t.SetFilter(keyIs("US/"));
    // GoTo takes a record number and ignores the filter, which is how the cursor gets onto a
    // hidden record here.
    t.GoTo(4);
    t.Skip(-1);
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(rt::Trim(t.GetString("EV1010")), "US/1");
    t.Skip(1);
    EXPECT_EQ(rt::Trim(t.GetString("EV1010")), "US/2");
    t.SetOrder(0);
    // The blank after DE/1 matters: the field is padded with blanks, so this prefix fits DE/1 but
    // not DE/10.
    t.SetFilter(keyIs("DE/1 "));
    t.GoTo(4);
    t.Skip(-1);
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecNo(), 5);
    // Record 5 is the last one, so the next step reaches the end.
    t.Skip(1);
    EXPECT_TRUE(t.Eof());
    t.SetOrder(1);
    t.ClearFilter();

    // With the setting off, deleted records show again, so DE/10 returns and the count is five.
    rt::SetDeleted(false);
    EXPECT_EQ(Walk(t).size(), 5u);
    rt::SetDeleted(true);

    // Deleting the first record and stepping back lands on the new first record.
    ASSERT_TRUE(t.Seek(Value("DE/1")));
    ASSERT_TRUE(t.Delete());
    // DE/1 is now hidden and nothing shown comes before it. DE/10 is deleted as well, so the first
    // record left in the order is FR/7.
    t.Skip(-1);
    EXPECT_TRUE(t.Bof());
    EXPECT_FALSE(t.Eof());
    EXPECT_EQ(rt::Trim(t.GetString("EV1010")), "FR/7");
    // The same in record order, and a step back past the start keeps the first record.
    t.SetOrder(0);
    t.GoTop();
    // This deletes record 1. With 2 and 5 already deleted, only records 3 and 4 are left for the
    // pack below.
    ASSERT_TRUE(t.Delete());
    t.Skip(-1);
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecNo(), 3);  // record 2 (DE/10) is deleted too
    t.Skip(-1);
    EXPECT_EQ(t.RecNo(), 3);
    t.SetOrder(1);

    // Pack and zap need the file for this server alone.
    EXPECT_FALSE(t.Pack());
    EXPECT_EQ(t.LastStatus(), Status::NotExclusive);
    EXPECT_FALSE(t.Zap());
    // Even a shared open in this same process would make the exclusive open fail, so it has to go
    // first.
    t.Close();
    DbServer x(path.string(), false);
    ASSERT_TRUE(x.Used());
    ASSERT_TRUE(x.SetIndex((dir / "Event.ntx").string()));
    // Pack closes the gaps and renumbers: record 3 (US/1) becomes 1 and record 4 (FR/7) becomes 2.
    // The open index must follow, or its keys would point at the old numbers.
    ASSERT_TRUE(x.Pack()) << x.LastError().message;
    EXPECT_EQ(x.LastRec(), 2);  // records 1, 2 and 5 were deleted
    // With deleted records shown, any that the pack had left behind would appear in these lists.
    rt::SetDeleted(false);
    EXPECT_EQ(Walk(x), (std::vector<std::string>{"FR/7", "US/1"}));
    x.SetOrder(0);
    EXPECT_EQ(Walk(x), (std::vector<std::string>{"US/1", "FR/7"}));
    rt::SetDeleted(true);
    ASSERT_TRUE(x.FLock());
    ASSERT_TRUE(x.Zap());
    EXPECT_EQ(x.LastRec(), 0);
    x.GoTop();
    EXPECT_TRUE(x.Eof());
    EXPECT_TRUE(x.Bof());
    x.SetOrder(1);
    EXPECT_FALSE(x.Seek(Value("DE")));
    // An empty table is a 32-byte header, six field descriptors of 32 bytes, the byte that ends
    // them and the end-of-file mark, 226 bytes in all.
    EXPECT_EQ(std::filesystem::file_size(path), 32u + 32 * 6 + 1 + 1);
}

// Several servers on one table in one process must keep each other up to date: a commit, an append
// or a rebuilt index made through one shows in the others without reopening or moving them.
TEST_F(TableTest, SecondCursorSeesCommitsAndRebuiltIndex) {
    int external = 0;  // outlives the servers, which tell their clients until they close
    DbServer a(path.string());
    DbServer b(path.string());
    ASSERT_TRUE(a.Used() && b.Used());
    ASSERT_TRUE(a.CreateIndex((dir / "Event").string(), "EV1010"));
    ASSERT_TRUE(b.SetIndex((dir / "Event.ntx").string()));
    b.SetOrder(1);
    ASSERT_TRUE(b.Seek(Value("US/1")));
    b.RegisterClient([&](DbServer&, tb::Notice n, std::string_view) { external += n == tb::Notice::ExternalChange; });

    ASSERT_TRUE(a.Seek(Value("US/1")));
    ASSERT_TRUE(a.FieldPut("TEXT", std::string("changed")));
    ASSERT_TRUE(a.Commit());
    // b has not moved since its Seek, so its copy of the record must have been refreshed by the
    // commit of a.
    EXPECT_EQ(rt::Trim(b.GetString("TEXT")), "changed");  // b stands on that record
    EXPECT_GT(external, 0);

    DbServer atEnd(path.string());
    atEnd.GoBottom();
    atEnd.Skip();
    ASSERT_TRUE(atEnd.Eof());
    // The end of the file counts as one past the last record: 6 here, and 7 once a has appended.
    EXPECT_EQ(atEnd.RecNo(), 6);
    ASSERT_TRUE(a.Append());
    ASSERT_TRUE(a.FieldPut("EV1010", std::string("AB/1")));
    ASSERT_TRUE(a.Commit());
    EXPECT_EQ(b.LastRec(), 6);
    // A cursor at the end stays there, empty, one past the new last record.
    EXPECT_TRUE(atEnd.Eof());
    EXPECT_EQ(atEnd.GetString("EV1010"), std::string(20, ' '));
    EXPECT_EQ(atEnd.RecNo(), 7);
    EXPECT_EQ(Walk(b).front(), "AB/1");

    // a rebuilds the index on another key under the same name: b's order follows.
    ASSERT_TRUE(a.CreateIndex((dir / "Event").string(), "TEXT+EV1010"));
    EXPECT_EQ(b.IndexKey(1), "TEXT+EV1010");
    // The other records have a blank TEXT, so their keys start with blanks and sort before the one
    // starting with "changed".
    EXPECT_EQ(Walk(b).back(), "US/1");  // the only record with a text
}

TEST_F(TableTest, FilterExpressionsOfTheFilterWindow) {
    // This country setting makes dtoc give year.month.day with a two-digit year, as the date cases
    // below write it: 1999-05-01 reads 99.05.01.
    rt::SetDateCountry(2);
    rt::SetEpoch(1990);
    DbServer t(path.string());
    using V = std::vector<std::string>;
    // No index is open, so the expected keys are in record order. A single = matches when the
    // field starts with the text, and # is its opposite; == wants the whole text but disregards
    // the blanks that pad the field.
    struct Case {
        const char* expr;
        V keys;
    } cases[] = {
        {"EV1010='US'", {"US/2", "US/1"}},
        {"EV1010=''", {"US/2", "DE/10", "US/1", "FR/7", "DE/1"}},
        {"substr(EV1010,1,2)='DE'", {"DE/10", "DE/1"}},
        {"dtoc(EV1020)>='99.01.01' .and. dtoc(EV1020)<='99.12.31'", {"US/2", "US/1"}},
        // The dates compare as texts: with two-digit years 2001 sorts before 1999.
        {"dtoc(EV1020)>='99.01.01'", {"US/2", "US/1"}},
        {"EV1030>2", {"US/2", "FR/7", "DE/1"}},
        {"EV1030=4", {"FR/7"}},
        {"EV1010='DE' .and. EV1030>=5", {"DE/1"}},
        {"EV1030<3 .or. EV1010='FR'", {"DE/10", "US/1", "FR/7"}},
        {".NOT. (EV1010='US')", {"DE/10", "FR/7", "DE/1"}},
        {"EV1030>-1 .AND. ev1010 # 'D'", {"US/2", "US/1", "FR/7"}},
        {"EV1010=='US/1'", {"US/1"}},
        {"  ", {"US/2", "DE/10", "US/1", "FR/7", "DE/1"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(t.SetFilterExpression(c.expr)) << c.expr << ": " << t.LastError().message;
        EXPECT_EQ(Walk(t), c.keys) << c.expr;
    }
    // A filter known to work is put in force first, so the refusals below can be seen to leave it
    // alone.
    ASSERT_TRUE(t.SetFilterExpression("EV1010='FR'"));
    EXPECT_EQ(Walk(t), V{"FR/7"});
    // In turn: an unknown field, a number compared with text, an open quote, no comparison, a text
    // given to dtoc, a missing operand, a dangling .and., an unknown function and a stray bracket.
    for (const char* bad : {"EV1420=AB", "EV1030='3'", "EV1010='US", "EV1010", "dtoc(EV1010)>='x'", "EV1030>",
                            "EV1010='A' .and.", "nofunc(EV1010)='A'", "EV1030=4)"}) {
        EXPECT_FALSE(t.SetFilterExpression(bad)) << bad;
        EXPECT_EQ(t.LastStatus(), Status::BadFilter) << bad;
        EXPECT_NE(t.LastError().message.find("filter"), std::string::npos);
        EXPECT_EQ(Walk(t), V{"FR/7"}) << bad;  // the filter in force stays
    }
    // Texts nested or joined without end are refused, not followed down the stack.
    std::string nots, ands = "EV1030=4";
    for (int i = 0; i < 100000; ++i) nots += ".not. ";
    nots += "EV1030=4";
    for (int i = 0; i < 100000; ++i) ands += " .and. EV1030=4";
    // Three ways to go deep: brackets within brackets, a chain of .not. and a long row of .and.
    // terms. Each must end in BadFilter rather than exhaust the stack.
    for (const std::string& bad : {std::string(7000, '(') + "EV1030=4" + std::string(7000, ')'), nots, ands}) {
        EXPECT_FALSE(t.SetFilterExpression(bad)) << bad.substr(0, 40);
        EXPECT_EQ(t.LastStatus(), Status::BadFilter);
        EXPECT_EQ(Walk(t), V{"FR/7"});
    }
    // Fifty levels are still accepted, so the limit does not get in the way of ordinary nesting.
    ASSERT_TRUE(t.SetFilterExpression(std::string(50, '(') + "EV1030=4" + std::string(50, ')')));
    EXPECT_EQ(Walk(t), V{"FR/7"});
    // Back to the settings the runtime starts with.
    rt::SetDateCountry(1);
    rt::SetEpoch(1900);
}

// Each action below sends exactly one notice, in the order of the calls. A field change also
// carries the name of the field.
TEST_F(TableTest, NotificationsAndSuspension) {
    DbServer t(path.string());
    std::vector<std::pair<tb::Notice, std::string>> seen;
    auto id = t.RegisterClient([&](DbServer&, tb::Notice n, std::string_view f) { seen.emplace_back(n, std::string(f)); });
    t.Skip();
    t.FieldPut("TEXT", std::string("x"));
    t.Commit();
    t.Append();
    t.Delete();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].first, tb::Notice::RecordChange);
    EXPECT_EQ(seen[1], std::make_pair(tb::Notice::FieldChange, std::string("TEXT")));
    EXPECT_EQ(seen[2].first, tb::Notice::Commit);
    EXPECT_EQ(seen[3].first, tb::Notice::Append);
    EXPECT_EQ(seen[4].first, tb::Notice::Delete);
    seen.clear();
    t.SuspendNotification();
    // Suspensions are counted: after two of them the first reset still leaves the server silent,
    // and the second lets notices through again.
    t.SuspendNotification();
    t.GoTop();
    t.ResetNotification();
    t.Skip();
    EXPECT_TRUE(seen.empty());
    t.ResetNotification();
    t.Skip();
    // The one notice is for the last Skip; those held back during the suspension are dropped, not
    // delivered late.
    EXPECT_EQ(seen.size(), 1u);
    t.UnRegisterClient(id);
    t.Skip();
    EXPECT_EQ(seen.size(), 1u);
}

// The condition callback is called with the server standing on each record in record order, which
// lets a caller show progress while an index is built.
TEST_F(TableTest, ProgressRunsOncePerRecordWhileIndexing) {
    DbServer t(path.string());
    int calls = 0;
    t.SetOrderCondition([&](DbServer& s) {
        ++calls;
        EXPECT_EQ(s.RecNo(), calls);
    });
    ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010"));
    EXPECT_EQ(calls, 5);
    ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010"));
    EXPECT_EQ(calls, 5);  // the condition served one build
    // A key that cannot be evaluated is refused without leaving a file behind.
    EXPECT_FALSE(t.CreateIndex((dir / "Bad").string(), "NOFIELD"));
    EXPECT_EQ(t.LastStatus(), Status::BadKey);
    EXPECT_FALSE(std::filesystem::exists(dir / "Bad.ntx"));
    EXPECT_FALSE(t.CreateIndex((dir / "no" / "dir" / "Event").string(), "EV1010"));
    EXPECT_EQ(t.LastStatus(), Status::IoError);
    // Creating the index again under the same name replaced its order instead of adding a second,
    // and the two failed builds left that order open and in control.
    EXPECT_EQ(t.OrderCount(), 1);
    EXPECT_EQ(t.IndexOrd(), 1);
    EXPECT_EQ(Walk(t).front(), "DE/1");
}

TEST_F(TableTest, ExclusiveOpenWithinTheProcess) {
    DbServer shared1(path.string());
    DbServer excl(path.string(), false);
    EXPECT_FALSE(excl.Used());
    EXPECT_EQ(excl.LastStatus(), Status::InUse);
    shared1.Close();
    // A server whose open failed can be used again for another try.
    ASSERT_TRUE(excl.Open(path.string(), false));
    DbServer shared2(path.string());
    EXPECT_FALSE(shared2.Used());
    EXPECT_EQ(shared2.LastStatus(), Status::InUse);
    // The last argument allows an existing file to be replaced, but not while a server has it
    // open.
    auto e = tb::CreateTable(path, EventFields(), true);
    EXPECT_EQ(e.code, Status::InUse);  // not pulled away under the open table
    excl.Close();
    EXPECT_TRUE(shared2.Open(path.string()));
}

TEST_F(TableTest, ErrorHookSeesEveryFailure) {
    std::vector<tb::Error> seen;
    // The hook refers to seen, so the old one must be put back before this test returns. The
    // failure after that is not recorded.
    auto old = tb::SetErrorHook([&](const tb::Error& e) { seen.push_back(e); });
    DbServer missing("nosuchtable");
    DbServer t(path.string());
    t.FieldPut("EV1030", 1000);
    t.Seek(Value("x"));  // no order
    EXPECT_FALSE(t.Seek(Value("")));
    t.GoTop();  // success: not reported
    tb::SetErrorHook(old);
    t.FieldPut("EV1030", 1000);
    // One failed open, one number too wide and two seeks without an order. The successful open and
    // GoTop add nothing.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].code, Status::NotFound);
    EXPECT_EQ(seen[1].code, Status::Overflow);
    EXPECT_EQ(seen[2].code, Status::BadArgument);
}

TEST_F(TableTest, ReadOnlyAndFileLock) {
    // The third argument opens the table read-only; edits and appends are then refused.
    DbServer ro(path.string(), true, true);
    EXPECT_FALSE(ro.FieldPut("TEXT", std::string("x")));
    EXPECT_EQ(ro.LastStatus(), Status::ReadOnly);
    EXPECT_FALSE(ro.Append());
    // Two servers in one process shut each other out by file lock just as two processes would.
    DbServer a(path.string()), b(path.string());
    ASSERT_TRUE(a.FLock());
    EXPECT_TRUE(a.FLock());  // taken again by its holder
    EXPECT_FALSE(b.FLock());
    EXPECT_EQ(b.LastStatus(), Status::Locked);
    a.Close();  // a close gives the lock back
    EXPECT_TRUE(b.FLock());
}

TEST_F(TableTest, AppendDBMatchesFieldsByName) {
    auto other = dir / "Temp.dbf";
    // The fields differ from the source in order and width, and EXTRA has no counterpart there, so
    // a copy by position would go wrong.
    std::vector<FieldDef> fields = {{"TEXT", 'C', 5, 0}, {"EV1010", 'C', 20, 0}, {"EV1030", 'N', 4, 0}, {"EXTRA", 'C', 3, 0}};
    ASSERT_TRUE(tb::CreateTable(other, fields).ok());
    {
        DbServer src(path.string());
        src.GoTo(2);
        src.FieldPut("TEXT", std::string("long text here"));
        src.GoTo(3);
        // Record 3 gets a value and is then deleted, so four of the five records are copied and
        // the old record 4 becomes the third in the copy.
        src.FieldPut("EV1030", 99);
        src.Delete();  // deleted records are not copied
        src.Commit();
    }
    DbServer dst(other.string());
    DbServer source(path.string(), true, true);
    ASSERT_TRUE(dst.AppendDB(source)) << dst.LastError().message;
    source.Close();
    EXPECT_EQ(dst.LastRec(), 4);
    dst.GoTo(2);
    EXPECT_EQ(dst.GetString("EV1010"), rt::PadR("DE/10", 20));
    // TEXT is five wide here, so "long text here" is cut rather than refused.
    EXPECT_EQ(dst.GetString("TEXT"), "long ");
    EXPECT_EQ(dst.GetNumber("EV1030"), 1);
    // And back: a number that does not fit is left empty and reported.
    dst.GoTo(1);
    // 1234 fits the four characters here but not the two of EV1030 in the table it is copied back
    // to.
    dst.FieldPut("EV1030", 1234);
    dst.Commit();
    int notices = 0;  // outlives the servers, which tell their clients until they close
    DbServer back(path.string());
    DbServer watcher(path.string());
    ASSERT_TRUE(watcher.CreateIndex((dir / "Event").string(), "EV1010"));
    watcher.RegisterClient([&](DbServer&, tb::Notice n, std::string_view) { notices += n == tb::Notice::ExternalChange; });
    // The result is false because one number did not fit, yet all four records are copied: the
    // table grows from 5 to 9.
    EXPECT_FALSE(back.AppendDB(dst));
    EXPECT_EQ(notices, 1);  // one notice for the whole copy
    EXPECT_EQ(Walk(watcher).size(), 8u);  // the four copied records are in the order (one deleted hidden)
    EXPECT_EQ(back.LastStatus(), Status::Overflow);
    EXPECT_EQ(back.LastRec(), 9);
    back.GoTo(6);
    EXPECT_EQ(back.GetNumber("EV1030"), 0);
    // The raw field is blank, which tells a number left out from a stored 0.
    EXPECT_EQ(back.FieldGetRaw(4), "  ");
}

// Refused are an empty or twelve-character name, an unknown type, a number 20 wide, three decimals
// in a width of four (no room for a digit before the point), names that differ in case alone, and
// a table without fields.
TEST_F(TableTest, CreateTableChecksItsFields) {
    struct Case {
        std::vector<FieldDef> fields;
        bool ok;
    } cases[] = {
        {{{"A", 'C', 10, 0}}, true},
        {{{"", 'C', 10, 0}}, false},
        {{{"TOOLONGNAME1", 'C', 10, 0}}, false},
        {{{"A", 'X', 10, 0}}, false},
        {{{"A", 'N', 20, 0}}, false},
        {{{"A", 'N', 4, 3}}, false},
        {{{"A", 'C', 1, 0}, {"a", 'C', 1, 0}}, false},
        {{}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto p = dir / ("t" + std::to_string(n++) + ".dbf");
        EXPECT_EQ(tb::CreateTable(p, c.fields).ok(), c.ok) << n;
        // A refused definition must not leave a file behind.
        EXPECT_EQ(std::filesystem::exists(p), c.ok) << n;
    }
    // Without leave to replace, an existing table is kept, and the open below finds its six fields
    // unchanged.
    EXPECT_EQ(tb::CreateTable(path, EventFields()).code, Status::Exists);
    DbServer back(path.string());
    ASSERT_EQ(back.FCount(), 6);
    EXPECT_EQ(back.FieldName(3), "EV1221");
    EXPECT_EQ(back.FieldInfo(3)->decimals, 2);
}

// A DOS path is split into drive, folder, name and extension, with backslashes turned into
// slashes. The full path leaves the drive out.
TEST_F(TableTest, FileSpecAndLabels) {
    tb::FileSpec f("C:\\ZEPHOR\\DBF\\Event.dbf");
    EXPECT_EQ(f.Drive, "C:");
    EXPECT_EQ(f.Path, "/ZEPHOR/DBF/");
    EXPECT_EQ(f.FileName, "Event");
    EXPECT_EQ(f.Extension, ".dbf");
    EXPECT_EQ(f.FullPath(), "/ZEPHOR/DBF/Event.dbf");
    tb::FileSpec bare("prntfile");
    rt::SetPath(dir.path().string());
    // Find adds the extension it is given and looks along the search path. There is no such table
    // here, while EVENT finds Event.dbf whatever its case.
    EXPECT_FALSE(bare.Find(".dbf"));
    tb::FileSpec ev("EVENT");
    EXPECT_TRUE(ev.Find(".dbf"));
    EXPECT_EQ(ev.Found()->filename(), "Event.dbf");
    rt::SetPath("");

    DbServer t(path.string());
    t.Label = {"EVENTS", "EVENTS", "", "EVENTS"};
    tb::FieldSpec spec({"EV1010", "KELO File Number", "", "EVENTS_EV1010"}, 'C', 20, 0);
    EXPECT_TRUE(t.SetDataField(1, {"EV1010", spec}));
    // Positions run from 1 to the six fields of the table, so 7 is refused.
    EXPECT_FALSE(t.SetDataField(7, {"X", spec}));
    EXPECT_EQ(t.Name(), "EVENT");
    // Moving hands over the open table together with its label; the server moved from is left
    // closed.
    DbServer moved = std::move(t);
    EXPECT_TRUE(moved.Used());
    EXPECT_FALSE(t.Used());
    EXPECT_EQ(moved.Label.Caption, "EVENTS");
}

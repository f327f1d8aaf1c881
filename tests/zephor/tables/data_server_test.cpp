// Opening table classes through their descriptions: search path, share mode, index files and
// initial order, field specs and access by name.
#include <gtest/gtest.h>

#include "tests/support/search_path_guard.h"
#include "tests/support/tempdir.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/tables/data_server.h"
#include "zephor/tables/items.h"

namespace zt = zephor::tables;
namespace tb = zephor::table;
namespace rt = zephor::rt;

namespace {

// Writes an empty table file of a class into `dir`.
void makeTable(const zt::TableDesc& t, const std::filesystem::path& dir) {
    // The columns come from fileLayout and not from the field list, so the file has the order that
    // the description gives for the disk.
    std::vector<tb::FieldDef> defs;
    for (const auto* f : t.fileLayout()) defs.push_back({f->name, static_cast<char>(f->type), f->length, f->decimals});
    ASSERT_TRUE(tb::CreateTable(dir / t.fileName, defs).ok());
}

class DataServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests open tables by class name alone, so the search path has to lead to the
        // temporary directory. The share setting also outlives a single test and is set to a known
        // value here.
        rt::SetPath(dir_.path().string());
        rt::SetExclusive(false);
        rt::SetDeleted(true);
    }
    // Resets the share setting even when a test fails before it has switched it back.
    void TearDown() override { rt::SetExclusive(false); }
    testsupport::SearchPathGuard searchPath_;

    // Three events, appended out of key order and with dates in another order again.
    void makeEvents(bool withIndexes = true) {
        // The current record tells which order is in use, because each order starts with a
        // different event: file order with SWE/3, key order with AUT/1 and date order with DEU/2.
        const auto& t = *zt::findTable("EVENTS");
        makeTable(t, dir_.path());
        tb::DbServer s((dir_ / t.fileName).string(), false);
        ASSERT_TRUE(s.Used());
        for (auto [st, no, date] : {std::tuple{"SWE", "3", 20240101}, std::tuple{"AUT", "1", 20240301},
                                    std::tuple{"DEU", "2", 20230101}}) {
            ASSERT_TRUE(s.Append());
            s.FieldPut("EV1010", zt::EventKey(st, no));
            s.FieldPut("EV1015", st);
            s.FieldPut("EV1016", no);
            // Splits the number into year, month and day: 20240301 gives 2024, 3 and 1.
            s.FieldPut("EV1020", rt::Date::FromYmd(date / 10000, date / 100 % 100, date % 100));
        }
        if (withIndexes) {
            // The file names must be those in the EVENTS description, since DataServer looks for
            // its indexes under them.
            ASSERT_TRUE(s.CreateIndex((dir_ / "Event.ntx").string(), "EV1010"));
            ASSERT_TRUE(s.CreateIndex((dir_ / "Event2.ntx").string(), "DTOS(EV1020)+EV1010"));
        }
        s.Close();
    }

    testsupport::TempDir dir_;
    testsupport::SearchPathGuard keepPath_;  // made before SetUp, gone after TearDown
};

TEST_F(DataServerTest, EventsOpensWithBothOrdersAndSelectsTheKeyOrder) {
    makeEvents();
    zt::DataServer ev("EVENTS");
    ASSERT_TRUE(ev.Used()) << ev.LastError().message;
    EXPECT_EQ(ev.OrderCount(), 2);
    EXPECT_EQ(ev.IndexOrd(), 1);
    // The field reads back padded to 20 characters, so the blanks are trimmed before comparing.
    EXPECT_EQ(rt::Trim(ev.Get("EV1010").AsString()), "AUT/1");
    EXPECT_EQ(ev.Label.NameSym, "EVENTS");
    EXPECT_EQ(ev.Label.Caption, "EVENTS");
    EXPECT_EQ(ev.Label.HelpContext, "EVENTS");
    ev.SetOrder(2);
    // Changing the order does not by itself go to its first record, so the test moves there.
    ev.GoTop();
    EXPECT_EQ(rt::Trim(ev.Get("EV1010").AsString()), "DEU/2");
}

// A missing index file is skipped and the next one takes its number. Initial order 1 then means
// the date order, which starts with DEU/2.
TEST_F(DataServerTest, MissingFirstIndexMakesTheDateOrderOrderOne) {
    makeEvents();
    std::filesystem::remove(dir_ / "Event.ntx");
    zt::DataServer ev("EVENTS");
    ASSERT_TRUE(ev.Used());
    EXPECT_EQ(ev.OrderCount(), 1);
    EXPECT_EQ(ev.IndexOrd(), 1);
    EXPECT_EQ(rt::Trim(ev.Get("EV1010").AsString()), "DEU/2");
}

TEST_F(DataServerTest, WithoutIndexFilesTheFirstRecordInFileOrderIsCurrent) {
    makeEvents(false);
    zt::DataServer ev("EVENTS");
    ASSERT_TRUE(ev.Used());
    EXPECT_EQ(ev.OrderCount(), 0);
    EXPECT_EQ(ev.IndexOrd(), 0);
    EXPECT_EQ(ev.RecNo(), 1);
    EXPECT_EQ(rt::Trim(ev.Get("EV1010").AsString()), "SWE/3");
}

TEST_F(DataServerTest, ShareDefaultNilFollowsTheExclusiveSetting) {
    makeEvents(false);
    makeTable(*zt::findTable("PACKAGE"), dir_.path());
    // PACKAGE has no share mode of its own and takes this setting when it is opened.
    rt::SetExclusive(true);
    {
        zt::DataServer pk("PACKAGE");
        ASSERT_TRUE(pk.Used());
        EXPECT_FALSE(pk.SharedMode());
        zt::DataServer ev("EVENTS");  // default TRUE: shared whatever the setting
        ASSERT_TRUE(ev.Used());
        // Both opens below now ask for shared use, so PACKAGE is refused only because pk still
        // holds it.
        rt::SetExclusive(false);
        EXPECT_FALSE(zt::DataServer("PACKAGE").Used());  // held for exclusive use
        EXPECT_TRUE(zt::DataServer("EVENTS").Used());
    }
    // pk was closed at the end of the block, so two shared servers can hold the table together.
    zt::DataServer a("PACKAGE");
    zt::DataServer b("PACKAGE");
    EXPECT_TRUE(a.Used());
    EXPECT_TRUE(b.Used());
}

TEST_F(DataServerTest, FieldsAreReachedByName) {
    makeEvents(false);
    makeTable(*zt::findTable("PACKAGE"), dir_.path());
    zt::DataServer ev("EVENTS");
    ASSERT_TRUE(ev.Used());
    // A character field reads back at its full width.
    EXPECT_EQ(ev.Get("EV1010").AsString().size(), 20u);
    // An assign gives what the field write gives.
    EXPECT_TRUE(ev.Put("EV1150", 5));
    // Three digits do not fit a width of 2, so the write is refused and Put returns false.
    EXPECT_FALSE(ev.Put("EV1150", 123));  // does not fit N 2
    EXPECT_FALSE(ev.Put("NOSUCH", 1));
    EXPECT_EQ(ev.LastStatus(), tb::Status::NoField);
    // Reading an unknown field gives NIL, while writing one returns false and sets the NoField
    // status.
    EXPECT_TRUE(ev.Get("NOSUCH").IsNil());

    zt::DataServer pk("PACKAGE");
    ASSERT_TRUE(pk.Used());
    EXPECT_EQ(pk.Label.Caption, "Package");
}

// The index list comes from the class description, so it is available though the table could not
// be opened.
TEST_F(DataServerTest, IndexListNeedsNoFile) {
    zt::DataServer ev("EVENTS");
    EXPECT_FALSE(ev.Used());
    const auto ix = ev.IndexList();
    ASSERT_EQ(ix.size(), 2u);
    EXPECT_EQ(ix[1].file, "Event2.ntx");
    EXPECT_EQ(ix[1].directory, "");
    EXPECT_TRUE(zt::DataServer("CARRIAGE").IndexList().empty());
}

TEST_F(DataServerTest, MissingTableLeavesTheServerUnopenedWithAStatus) {
    zt::DataServer ev("EVENTS");
    EXPECT_FALSE(ev.Used());
    EXPECT_NE(ev.LastStatus(), tb::Status::Ok);
    EXPECT_EQ(ev.Label.NameSym, "EVENTS");
    zt::DataServer none("NOSUCHCLASS");
    EXPECT_FALSE(none.Used());
    // An unknown class has no description at all, whereas a known class with a missing file still
    // has its label.
    EXPECT_EQ(none.Desc(), nullptr);
}

TEST_F(DataServerTest, AFileArgumentMovesTheIndexDirectoryWithIt) {
    testsupport::TempDir other;
    const auto& t = *zt::findTable("MEMOTEXT");
    makeTable(t, other.path());
    {
        tb::DbServer s((other / t.fileName).string(), false);
        s.Append();
        // The higher number is appended first, so key order differs from file order and the first
        // record shows whether the index is in use.
        s.FieldPut("OP_MEMO", zt::MemoKey("X/1", 2));
        s.Append();
        s.FieldPut("OP_MEMO", zt::MemoKey("X/1", 1));
        ASSERT_TRUE(s.CreateIndex((other / "Memo.NTX").string(), "OP_MEMO"));
        s.Close();
    }
    zt::OpenArgs args;
    // This directory is not the one on the search path, so order 1 below shows that the index was
    // found beside the given file.
    args.file = (other / "Memo.dbf").string();
    zt::DataServer m("MEMOTEXT", args);
    ASSERT_TRUE(m.Used());
    EXPECT_EQ(m.IndexOrd(), 1);
    EXPECT_EQ(m.Get("OP_MEMO").AsString(), zt::MemoKey("X/1", 1));
    EXPECT_TRUE(m.Seek(rt::Value(zt::MemoKey("X/1", 2))));
    EXPECT_FALSE(m.Seek(rt::Value(zt::MemoKey("X/1", 3))));
    // A failed seek leaves the server at end of file, not on the record it had before.
    EXPECT_TRUE(m.Eof());
}

}  // namespace

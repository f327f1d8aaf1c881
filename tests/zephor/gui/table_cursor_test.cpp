// Windows over real table files: the grid and the bound controls through the table adapter.
#include "tests/support/tempdir.h"
#include "zephor/platform/gui/binder.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/grid.h"
#include "zephor/platform/gui/table_cursor.h"
#include "zephor/platform/runtime/settings.h"
#include "zephor/platform/table/table.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace zephor::gui;
namespace zt = zephor::table;
namespace rt = zephor::rt;

namespace {

struct TableFixture : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<DbServerCursor> cursor;

    TableFixture() {
        const std::vector<zt::FieldDef> fields{
            {"EV1010", 'C', 20, 0}, {"EV1015", 'C', 4, 0}, {"EV1020", 'D', 8, 0}, {"EV1221", 'N', 4, 2}, {"COMPLETE", 'L', 1, 0}};
        EXPECT_TRUE(zt::CreateTable(dir / "Event.dbf", fields).ok());
        auto server = std::make_unique<zt::DbServer>((dir / "Event.dbf").string());
        EXPECT_TRUE(server->Used());
        const struct {
            const char* key;
            const char* state;
            rt::Date date;
            double pct;
        } rows[] = {{"DE/3", "DE", rt::Date::FromYmd(2001, 5, 1), 1.5},
                    {"AT/1", "AT", rt::Date::FromYmd(1999, 1, 9), 0},
                    {"FR/2", "FR", rt::Date{}, 12.25}};
        for (const auto& r : rows) {
            server->Append();
            server->FieldPut("EV1010", r.key);
            server->FieldPut("EV1015", r.state);
            server->FieldPut("EV1020", r.date);
            server->FieldPut("EV1221", r.pct);
            server->Commit();
        }
        EXPECT_TRUE(server->CreateIndex((dir / "Event").string(), "EV1010"));
        EXPECT_TRUE(server->CreateIndex((dir / "Event2").string(), "DTOS(EV1020)+EV1010"));
        server->SetOrder(1);
        server->GoTop();
        cursor = std::make_unique<DbServerCursor>(std::move(server));
        cursor->setFilterCompiler([](const QString& expr) -> DbServerCursor::Filter {
            if (!expr.startsWith("EV1015 = '")) return {};
            const std::string code = expr.section('\'', 1, 1).toStdString();
            return [code](zt::DbServer& s) { return s.GetString("EV1015").substr(0, code.size()) == code; };
        });
    }
};

QStringList keys(const CursorTableModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.data(m.index(r, 0), Qt::DisplayRole).toString().trimmed();
    return out;
}

TEST_F(TableFixture, FieldsAndValuesCrossTheAdapter) {
    EXPECT_EQ(cursor->fieldCount(), 5);
    const FieldInfo pct = cursor->fieldInfo(cursor->fieldPos("ev1221"));
    EXPECT_EQ(pct.type, FieldType::Numeric);
    EXPECT_EQ(pct.length, 4);
    EXPECT_EQ(pct.decimals, 2);
    EXPECT_EQ(cursor->fieldGet("EV1010").toString(), QString("AT/1").leftJustified(20));
    EXPECT_EQ(cursor->fieldGet("EV1020").toDate(), QDate(1999, 1, 9));
    cursor->skip(2);
    EXPECT_FALSE(cursor->fieldGet("EV1020").toDate().isValid()) << "the empty date";
    EXPECT_TRUE(cursor->fieldPut("EV1020", QDate(2004, 12, 31)));
    EXPECT_TRUE(cursor->commit());
    EXPECT_EQ(cursor->server().GetDate("EV1020"), rt::Date::FromYmd(2004, 12, 31));
    EXPECT_FALSE(cursor->fieldGet("NOFIELD").isValid());
}

TEST_F(TableFixture, TheGridFollowsTheTablesOrderAndFilter) {
    DataBrowser grid;
    grid.use(cursor.get(), {{"EV1010", "Ev1010:", 21}, {"EV1020", "Ev1020:", 11}});
    EXPECT_EQ(keys(grid.model_()), (QStringList{"AT/1", "DE/3", "FR/2"}));
    EXPECT_TRUE(cursor->setOrder(2));
    EXPECT_EQ(keys(grid.model_()), (QStringList{"FR/2", "AT/1", "DE/3"})) << "the empty date sorts first";
    EXPECT_TRUE(cursor->setFilter("EV1015 = 'DE'"));
    EXPECT_EQ(keys(grid.model_()), (QStringList{"DE/3"}));
    EXPECT_EQ(cursor->filter(), "EV1015 = 'DE'");
    EXPECT_FALSE(cursor->setFilter("nonsense"));
    EXPECT_TRUE(cursor->clearFilter());
    EXPECT_EQ(grid.model_().rowCount(), 3);

    // With deleted records hidden (as the program runs), a deletion leaves the list.
    zephor::rt::SetDeleted(true);
    // Without a compiler of its own the table library evaluates the text.
    cursor->setFilterCompiler({});
    EXPECT_TRUE(cursor->setFilter("EV1015 = 'FR' .or. EV1015 = 'AT'"));
    EXPECT_EQ(keys(grid.model_()), (QStringList{"FR/2", "AT/1"}));
    EXPECT_FALSE(cursor->setFilter("EV1015 = "));
    EXPECT_EQ(grid.model_().rowCount(), 2) << "a refused filter leaves the one in force";
    cursor->clearFilter();

    cursor->goTop();
    cursor->deleteRecord();
    EXPECT_EQ(keys(grid.model_()), (QStringList{"AT/1", "DE/3"}));
    zephor::rt::SetDeleted(false);

    // An appended record is listed at once and keeps what is written into it.
    grid.refresh();
    const int before = grid.model_().rowCount();
    ASSERT_TRUE(cursor->append());
    EXPECT_EQ(grid.model_().rowCount(), before + 1);
    EXPECT_TRUE(cursor->fieldPut("EV1010", QString("CH/4")));
    EXPECT_TRUE(cursor->commit());
    grid.refresh();
    EXPECT_TRUE(keys(grid.model_()).contains("CH/4"));
    EXPECT_EQ(cursor->fieldGet("EV1010").toString().trimmed(), "CH/4");
}

// Over a table of many events the grid holds only the rows around the current record: the ends
// of the table, the keyboard and the scroll bar bring the rows they need, read on demand.
TEST(LargeTable, TheGridIsAWindowOverTheTable) {
    testsupport::TempDir dir;
    const std::vector<zt::FieldDef> fields{{"EV1010", 'C', 20, 0}};
    ASSERT_TRUE(zt::CreateTable(dir / "Event.dbf", fields).ok());
    auto server = std::make_unique<zt::DbServer>((dir / "Event.dbf").string());
    constexpr int kEvents = 20000;
    // Record r holds the key of rank (r * 7919) mod kEvents: order and record order differ.
    for (int r = 1; r <= kEvents; ++r) {
        server->Append();
        server->FieldPut("EV1010", QString("E%1").arg((r * 7919) % kEvents, 6, 10, QChar('0')).toStdString());
    }
    server->Commit();
    ASSERT_TRUE(server->CreateIndex((dir / "Event").string(), "EV1010"));
    server->GoTop();
    DbServerCursor cursor(std::move(server));
    DataBrowser grid;
    grid.use(&cursor, {{"EV1010", "Ev1010:", 21}});
    grid.resize(400, 300);
    grid.show();
    const CursorTableModel& m = grid.model_();
    const auto shown = [&] { return grid.selectionModel()->currentIndex().data().toString().trimmed(); };
    const auto key = [&] { return cursor.fieldGet("EV1010").toString().trimmed(); };
    EXPECT_LT(m.rowCount(), 500) << "a window, not the table";
    EXPECT_EQ(m.data(m.index(0, 0), Qt::DisplayRole).toString().trimmed(), "E000000");
    EXPECT_TRUE(m.atTop());

    // The end of the table, by command and by Ctrl+End; and back with Ctrl+Home.
    grid.goBottom();
    EXPECT_EQ(shown(), "E019999");
    EXPECT_TRUE(m.atEnd());
    EXPECT_LT(m.rowCount(), 500);
    grid.goTop();
    EXPECT_EQ(shown(), "E000000");
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(key(), "E019999");
    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(key(), "E000000");

    // Down past the rows held: the next ones are read as the current row comes near their edge.
    for (int i = 0; i < 700; ++i) {
        QTest::keyClick(&grid, Qt::Key_Down);
        if (i % 50 == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(key(), "E000700");
    EXPECT_EQ(shown(), "E000700");
    EXPECT_FALSE(m.atTop());
    for (int i = 0; i < 5; ++i) QTest::keyClick(&grid, Qt::Key_PageUp);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), key());

    // The scroll bar at its end reads the rows beyond, and the rows on screen stay where they were.
    grid.goTop();
    QScrollBar* bar = grid.verticalScrollBar();
    for (int i = 0; i < 6; ++i) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    const int top = grid.rowAt(0);
    EXPECT_GT(m.data(m.index(top, 0), Qt::DisplayRole).toString().trimmed(), "E000300");
    EXPECT_EQ(key(), "E000000") << "scrolling leaves the table's record";

    // A seek far off shows its row; a filter and an order change show their first screen.
    ASSERT_TRUE(cursor.seek(QString("E012345"))) << "reading the rows keeps the seek's result";
    EXPECT_TRUE(cursor.server().GetPlace().found);
    EXPECT_EQ(shown(), "E012345");
    EXPECT_TRUE(cursor.setOrder(0));
    cursor.goTop();
    EXPECT_EQ(shown(), QString("E%1").arg(7919, 6, 10, QChar('0')));
    EXPECT_TRUE(cursor.setFilter("EV1010 = 'E01999'"));
    cursor.goTop();
    EXPECT_EQ(m.rowCount(), 10);
    EXPECT_TRUE(m.atTop() && m.atEnd());
}

TEST_F(TableFixture, BoundControlsWriteTheRecordAndUndoPutsItBack) {
    FieldBinder binder;
    binder.use(cursor.get());
    QLineEdit key;
    DateTextEdit date;
    ASSERT_TRUE(binder.bind(&key, "EV1010"));
    ASSERT_TRUE(binder.bind(&date, "EV1020"));
    EXPECT_EQ(key.text(), "AT/1");
    EXPECT_EQ(date.displayText(), "99.01.09");

    key.setText("AT/9");
    emit key.editingFinished();
    EXPECT_EQ(cursor->server().GetString("EV1010"), std::string("AT/9").append(16, ' '));
    binder.undo();
    EXPECT_EQ(key.text(), "AT/1");
    cursor->skip(1);
    EXPECT_EQ(key.text(), "DE/3");
    EXPECT_EQ(date.displayText(), "01.05.01");
    binder.use(nullptr);
}

}  // namespace

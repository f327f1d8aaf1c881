// The browse grid over a table cursor.
#include "gui_fixtures.h"
#include "zephor/platform/gui/grid.h"

#include <QItemSelectionModel>
#include <QTest>

#include <gtest/gtest.h>

using namespace zephor::gui;
using namespace guitest;

namespace {

// Reads a column through the model, row by row, as a view would. Blanks that pad a character field
// are trimmed so that the expected lists stay short.
QStringList column(const CursorTableModel& m, int col) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.data(m.index(r, col), Qt::DisplayRole).toString().trimmed();
    return out;
}

struct GridFixture : ::testing::Test {
    // Declared before the grid and so destroyed after it, because the grid is given only a plain
    // pointer to the table.
    std::unique_ptr<MemoryCursor> table = eventTable();
    DataBrowser grid;
    GridFixture() {
        // Each column has a field name, a heading and a width.
        grid.use(table.get(), {{"EV1010", "Ev1010:", 21}, {"EV1015", "Ev1015:", 14}, {"EV1020", "Ev1020:", 11},
                               {"EV1221", "Ev1221:", 6}});
        grid.resize(600, 300);
        grid.show();
    }
    int currentRow() { return grid.selectionModel()->currentIndex().row(); }
};

TEST_F(GridFixture, ShowsTheRecordsInTheTablesOrderAndIsReadOnly) {
    const auto& m = grid.model_();
    EXPECT_EQ(column(m, 0), (QStringList{"AT/1", "BE/7", "DE/3", "FR/2"}));
    EXPECT_EQ(m.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Ev1020:");
    EXPECT_EQ(m.data(m.index(0, 2), Qt::DisplayRole).toString(), "99.01.09");
    EXPECT_EQ(m.data(m.index(1, 3), Qt::DisplayRole).toString(), "12.25");
    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_EQ(currentRow(), 0);
}

TEST_F(GridFixture, FollowsOrderAndFilterChanges) {
    const auto& m = grid.model_();
    // By date the years run 1995, 1999, 2001, 2003. The table stays on AT/1, the second record
    // added, which now stands in row 1.
    table->setOrder(2);  // by date
    EXPECT_EQ(column(m, 0), (QStringList{"FR/2", "AT/1", "DE/3", "BE/7"}));
    EXPECT_EQ(table->recNo(), 2) << "reading the rows keeps the table's record";
    EXPECT_EQ(currentRow(), 1);

    EXPECT_TRUE(table->setFilter("EV1015 = 'DE'"));
    EXPECT_EQ(column(m, 0), (QStringList{"DE/3"}));
    table->clearFilter();
    table->setOrder(1);
    EXPECT_EQ(column(m, 0), (QStringList{"AT/1", "BE/7", "DE/3", "FR/2"}));
}

TEST_F(GridFixture, FollowsAppendAndDelete) {
    const auto& m = grid.model_();
    // This is the record number, in the order of adding, and not a row of the grid.
    table->goTo(1);  // DE/3
    table->deleteRecord();
    EXPECT_EQ(column(m, 0), (QStringList{"AT/1", "BE/7", "FR/2"}));
    // The new record's key is still blank and sorts before the others, which is why CH/4 shows up
    // in row 0 below.
    table->append();
    table->fieldPut("EV1010", "CH/4");
    table->commit();
    table->refresh();
    EXPECT_EQ(column(m, 0), (QStringList{"CH/4", "AT/1", "BE/7", "FR/2"})) << "a re-read record changes its row in place";
    // Reads the rows anew in the table's order. CH/4 moves to row 2, and the current row goes with
    // it.
    grid.refresh();
    EXPECT_EQ(column(m, 0), (QStringList{"AT/1", "BE/7", "CH/4", "FR/2"}));
    EXPECT_EQ(currentRow(), 2);
}

TEST_F(GridFixture, TheCurrentRowAndTheCurrentRecordFollowEachOther) {
    table->goBottom();
    EXPECT_EQ(currentRow(), 3);
    table->skip(-1);
    EXPECT_EQ(currentRow(), 2);

    const QModelIndex second = grid.model_().index(1, 0);
    // Item views take mouse events on their viewport, and visualRect gives its result in the
    // viewport's coordinates.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(second).center());
    EXPECT_EQ(table->fieldGet("EV1010").toString().trimmed(), "BE/7");
    // A re-read record shows its new values.
    table->fieldPut("EV1015", "NL");
    table->commit();
    table->refresh();
    EXPECT_EQ(grid.model_().data(grid.model_().index(1, 1), Qt::DisplayRole).toString().trimmed(), "NL");
}

TEST(Grid, AnEmptyTableGivesAnEmptyGrid) {
    MemoryCursor empty({{"EV1010", FieldType::Character, 20, 0}});
    empty.goTop();
    DataBrowser grid;
    grid.use(&empty, {{"EV1010", "Ev1010:", 21}});
    EXPECT_EQ(grid.model_().rowCount(), 0);
    // Attaching the grid must leave a table without records at its end.
    EXPECT_TRUE(empty.eof());
}

}  // namespace

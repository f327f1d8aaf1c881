#pragma once
// The read-only browse grid over a table cursor: one row per visible record in the table's current
// order and filter, one column per field. The grid's current row and the table's current record
// follow each other.
//
// The grid is a window over the table: it holds only the rows around the current record (the
// rows it shows and a margin of as many again on either side), read by skipping from that record,
// and reads another window when the current record or the scrolling comes near an edge of the one
// it holds that is not an end of the table. Its scroll bar spans the window, not the whole table.
// The window is read again when the table's order, filter or records change.
//
// Reading moves the table and comes back to the record it was on, so a grid should have a table
// instance of its own, as every browser opens one.
#include "zephor/platform/gui/cursor.h"

#include <QAbstractTableModel>
#include <QTableView>

#include <vector>

namespace zephor::gui {

struct DataColumn {
    QString field;
    QString heading;
    int widthChars = 10;
};

class CursorTableModel : public QAbstractTableModel, public CursorListener {
    Q_OBJECT
public:
    explicit CursorTableModel(QObject* parent = nullptr);
    ~CursorTableModel() override;

    void use(TableCursor* table, std::vector<DataColumn> columns);
    TableCursor* server() const { return table_; }
    const std::vector<DataColumn>& columns() const { return columns_; }

    // Rows held at most, and of them the rows read before the record a window is read around.
    void setWindow(int rows, int before);
    // Reads the rows anew around the table's current record.
    void reload();
    // Reads the rows around record `recno` (0: the table's current record, the last one at the
    // end of the table), with up to `before` rows ahead of it. The table keeps its record.
    void readAround(int recno, int before);
    // Whether the rows held begin at the first visible record, end at the last.
    bool atTop() const { return atTop_; }
    bool atEnd() const { return atEnd_; }
    int recnoAt(int row) const;
    int rowOf(int recno) const;  // -1 when the record is not among the rows held

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void cursorNotice(Notice notice, const QString& field) override;

signals:
    // The table moved to another record (the grid selects its row).
    void currentRecordChanged(int recno);

private:
    struct Row {
        int recno = 0;
        std::vector<QString> cells;
    };
    std::vector<QString> readCells() const;

    TableCursor* table_ = nullptr;
    std::vector<DataColumn> columns_;
    std::vector<int> positions_;
    std::vector<Row> rows_;
    int windowRows_ = 120;
    int before_ = 40;
    bool atTop_ = true;
    bool atEnd_ = true;
    bool reading_ = false;
};

class DataBrowser : public QTableView {
    Q_OBJECT
public:
    explicit DataBrowser(QWidget* parent = nullptr);

    void use(TableCursor* table, std::vector<DataColumn> columns);
    CursorTableModel& model_() { return model_impl_; }
    // Reads the rows again and selects the table's current record.
    void refresh();
    // Selects the row of the table's current record, reading the rows around it when it is not
    // among those held or stands near an edge of them.
    void followTable();

    // The browse commands of every list window, on the grid's table. A step past the last record
    // comes back to it, and the grid does not show the end position on the way.
    void goTop();
    void goBottom();
    void skipPrevious();
    void skipNext();

signals:
    // Enter or a double click on a row asks for its record to be opened.
    void openRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A click beside the rows keeps the current record's row selected: the grid always shows
    // where the table stands.
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Painted rows go to the screen log (screen_log.h): the order, the filter, the record at the top
    // and the current one.
    void paintEvent(QPaintEvent* event) override;

private:
    int pageRows() const;  // rows the grid shows at its height
    bool nearAnEdge(int row) const;
    void selectCurrent(bool show = true);  // `show`: scrolled into view
    // Reads the window again when the scrolling has come to an edge that is not the table's.
    void scrolledTo(int value);

    CursorTableModel model_impl_;
    bool syncing_ = false;
    bool sliding_ = false;
    bool scrolling_ = false;  // a window read for the scroll bar keeps the rows on screen
    // Kept over a reading of the rows: the record shown at the top and the current record's
    // distance from it, so that the rows on screen stay where they were.
    int topRecno_ = 0;
    int currentOffset_ = 0;
};

}  // namespace zephor::gui

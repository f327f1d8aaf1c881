#pragma once
// The read-only browse grid over a table cursor: one row per visible record in the table's current
// order and filter, one column per field. The grid's current row and the table's current record
// follow each other. The rows are read when the table's order, filter or records change.
//
// Reading walks the table from its first record and comes back to the record it was on, so a
// grid should have a table instance of its own, as every browser opens one.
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

    // Reads the rows anew from the table.
    void reload();
    int recnoAt(int row) const;
    int rowOf(int recno) const;  // -1 when the record is not listed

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
    // Selects the row of the table's current record.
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

private:
    CursorTableModel model_impl_;
    bool syncing_ = false;
};

}  // namespace zephor::gui

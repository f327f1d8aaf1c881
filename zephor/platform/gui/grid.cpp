/*
 * Shows a table through its cursor while holding only a window of its records. CursorTableModel
 * reads that window around a record, puts the cursor back in its place and passes the cursor's
 * notices on. DataBrowser keeps the selected row and the cursor's current record together in both
 * directions: a selection moves the cursor, a notice moves the selection, and syncing_ stops one
 * from setting off the other again. When the selection or the scroll bar comes near an edge of the
 * rows held, another window is read around the place reached.
 */
#include "zephor/platform/gui/grid.h"

#include "zephor/platform/gui/screen_log.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace zephor::gui {

CursorTableModel::CursorTableModel(QObject* parent) : QAbstractTableModel(parent) {}

CursorTableModel::~CursorTableModel() {
    if (table_) table_->removeListener(this);
}

// The table is not owned, yet it is called again when it is replaced or the model is destroyed, so
// it must still be alive then. A null table leaves the model without rows.
void CursorTableModel::use(TableCursor* table, std::vector<DataColumn> columns) {
    if (table_) table_->removeListener(this);
    table_ = table;
    columns_ = std::move(columns);
    positions_.clear();
    // positions_ runs parallel to columns_. Position 0 marks a column without a field, which
    // readCells shows as an empty cell.
    for (const DataColumn& c : columns_) positions_.push_back(table_ ? table_->fieldPos(c.field) : 0);
    if (table_) table_->addListener(this);
    reload();
}

std::vector<QString> CursorTableModel::readCells() const {
    std::vector<QString> cells;
    cells.reserve(positions_.size());
    for (int pos : positions_) {
        if (pos == 0) {
            cells.emplace_back();
            continue;
        }
        cells.push_back(valueText(table_->fieldInfo(pos), table_->fieldGet(pos)));
    }
    return cells;
}

// Sets the size of the next read; the rows held now stay. Keeping before_ below the row count
// leaves room for the record the window is built around.
void CursorTableModel::setWindow(int rows, int before) {
    windowRows_ = std::max(rows, 2);
    before_ = std::clamp(before, 0, windowRows_ - 1);
}

void CursorTableModel::reload() { readAround(0, before_); }

// Reads up to windowRows_ records, starting at most before records ahead of recno, or of the
// cursor's own place when recno is 0. The cursor ends where it began.
void CursorTableModel::readAround(int recno, int before) {
    // Comes before the rows are cleared, because the browser's handler for this signal still looks
    // up the record at the top in the old rows.
    beginResetModel();
    rows_.clear();
    atTop_ = atEnd_ = true;
    if (table_) {
        reading_ = true;
        const TableCursor::Place saved = table_->place();
        const bool wasEof = saved.eof;
        table_->suspendNotification();
        if (recno > 0) {
            table_->goTo(recno);
        } else if (wasEof) {
            // At the end of the table: the window ends with the last record.
            table_->goBottom();
            // With 100 rows this puts 99 records ahead of the last one, which fills the window
            // exactly.
            before = windowRows_ - 1;
        }
        // Back from the record one step further than asked and forward one again: a record that
        // is hidden (filtered out, deleted) then gives way to the next one shown.
        int back = 0;
        atTop_ = false;
        while (back <= before) {
            table_->skip(-1);
            if (table_->bof()) {
                atTop_ = true;
                break;
            }
            ++back;
        }
        if (!atTop_ && !table_->eof()) table_->skip(1);
        if (table_->eof() && !atTop_) table_->goTop();  // nothing to step back to
        while (static_cast<int>(rows_.size()) < windowRows_ && !table_->eof()) {
            rows_.push_back({table_->recNo(), readCells()});
            table_->skip(1);
        }
        // The loop skips once more after the last row it stores, so a window that stops exactly at
        // the last record also counts as the end.
        atEnd_ = table_->eof();
        if (rows_.empty()) atTop_ = true;
        // The place is restored while reading_ is still set, so cursorNotice ignores a notice from
        // this move too.
        table_->returnTo(saved);
        table_->resetNotification();
        reading_ = false;
    }
    // Ends the reset only now, because the browser's handler asks the cursor for its current
    // record and needs it back in place.
    endResetModel();
}

// Gives 0 for a row not held, including the -1 that rowAt returns for an empty view; callers take
// 0 as no record.
int CursorTableModel::recnoAt(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row].recno : 0;
}

int CursorTableModel::rowOf(int recno) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].recno == recno) return static_cast<int>(i);
    return -1;
}

int CursorTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CursorTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant CursorTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    if (role == Qt::DisplayRole) return rows_[index.row()].cells[index.column()];
    if (role == Qt::TextAlignmentRole && table_) {
        const int pos = positions_[index.column()];
        if (pos > 0 && table_->fieldInfo(pos).type == FieldType::Numeric)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant CursorTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section < static_cast<int>(columns_.size()) ? columns_[section].heading : QVariant();
    return {};
}

Qt::ItemFlags CursorTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void CursorTableModel::cursorNotice(Notice notice, const QString& field) {
    if (reading_) return;
    switch (notice) {
    case Notice::OrderChanged:
    case Notice::FilterChanged:
    case Notice::FileChanged:
        reload();
        emit currentRecordChanged(table_->recNo());
        break;
    case Notice::RecordChanged: {
        // A re-read record may show new values.
        const int row = rowOf(table_->recNo());
        // A record outside the window has no row to refresh; followTable reads a window around it
        // after the signal below.
        if (row >= 0) {
            rows_[row].cells = readCells();
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        }
        emit currentRecordChanged(table_->recNo());
        break;
    }
    case Notice::FieldChanged:
        break;
    }
}

DataBrowser::DataBrowser(QWidget* parent) : QTableView(parent) {
    // The model must be set before the connections below: it brings the selection model they use,
    // and the view's own reset handling is then connected first and runs ahead of the handler
    // here.
    setModel(&model_impl_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    connect(&model_impl_, &CursorTableModel::currentRecordChanged, this, [this](int) { followTable(); });
    connect(&model_impl_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        topRecno_ = model_impl_.recnoAt(rowAt(0));
        const int current = selectionModel()->currentIndex().row();
        currentOffset_ = current >= 0 && rowAt(0) >= 0 ? current - rowAt(0) : 0;
    });
    connect(&model_impl_, &QAbstractItemModel::modelReset, this, [this] {
        // The rows on screen stay where they were when the current record is still among them;
        // else the current record keeps its distance from the top.
        TableCursor* t = model_impl_.server();
        const int current = t && !t->eof() ? model_impl_.rowOf(t->recNo()) : -1;
        const int page = pageRows();
        int top = topRecno_ > 0 ? model_impl_.rowOf(topRecno_) : -1;
        // If the old top record is gone, the current record is at row 40 and it stood 5 rows down,
        // the top becomes row 35. During a scroll the current record may stay out of sight.
        if (current >= 0 && !scrolling_ && (top < 0 || current < top || current >= top + page))
            top = current - std::clamp(currentOffset_, 0, page - 1);
        updateGeometries();  // the scroll bar's range for the rows now held
        selectCurrent(!scrolling_);
        // Set last, since selecting the current row may itself have scrolled the view.
        verticalScrollBar()->setValue(std::max(top, 0));
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& cur) {
        if (syncing_ || !cur.isValid()) return;
        TableCursor* t = model_impl_.server();
        const int recno = model_impl_.recnoAt(cur.row());
        if (t && recno > 0 && t->recNo() != recno) {
            // The goTo comes back as a notice, and syncing_ makes followTable ignore it while the
            // view is still changing its row.
            syncing_ = true;
            t->goTo(recno);
            syncing_ = false;
        }
        // Moved by the keyboard near an edge of the rows held: the next window is read once the
        // view has finished its own move.
        if (nearAnEdge(cur.row()))
            QMetaObject::invokeMethod(
                this, [this] { followTable(); }, Qt::QueuedConnection);
    });
    // Queued so that the model is not reset inside the scroll bar's own signal. scrolledTo drops a
    // value that is out of date by the time it runs.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        QMetaObject::invokeMethod(
            this, [this, value] { scrolledTo(value); }, Qt::QueuedConnection);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit openRequested();
    });
}

// Counts a partly visible row as well: 210 pixels at 20 a row give 11. It is at least 1, which the
// clamp to page - 1 in the reset handler relies on.
int DataBrowser::pageRows() const {
    const int rowHeight = std::max(verticalHeader()->defaultSectionSize(), 1);
    return std::max(viewport()->height() / rowHeight + 1, 1);
}

// With a page of 11 and 100 rows held, rows 0 to 10 and 89 to 99 are near an edge. A side where
// the table itself ends does not count, as nothing more can be read there.
bool DataBrowser::nearAnEdge(int row) const {
    const int page = pageRows();
    return (row < page && !model_impl_.atTop()) || (row >= model_impl_.rowCount() - page && !model_impl_.atEnd());
}

void DataBrowser::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // A margin of a page on either side of the page shown; never so few rows that a small table
    // is read in pieces.
    const int page = pageRows();
    // A page of 11 gives the minimum of 100 rows, a page of 40 gives 120.
    model_impl_.setWindow(std::max(3 * page, 100), page);
}

void DataBrowser::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (!screenLog().isDebugEnabled()) return;
    TableCursor* t = model_impl_.server();
    if (!t) return;
    qCDebug(screenLog).noquote() << QStringLiteral(
                                        "list painted in order %1 with filter \"%2\": record %3 at the top, "
                                        "record %4 current")
                                        .arg(t->indexOrd())
                                        .arg(t->filter())
                                        .arg(model_impl_.recnoAt(rowAt(0)))
                                        .arg(t->eof() ? 0 : t->recNo());
}

// Reads on when the scroll bar reaches an end of the rows held but not of the table. The cursor
// and its current record stay as they are; only the window moves.
void DataBrowser::scrolledTo(int value) {
    if (sliding_ || value != verticalScrollBar()->value()) return;  // a later move follows
    const bool atStart = value == 0 && !model_impl_.atTop();
    const bool atFinish = value >= verticalScrollBar()->maximum() && !model_impl_.atEnd();
    if (!atStart && !atFinish) return;
    const int top = model_impl_.recnoAt(rowAt(0));
    if (top <= 0) return;
    sliding_ = scrolling_ = true;
    // The record at the top of the screen gets a page of rows ahead of it, and scrolling_ tells
    // the reset handler not to jump back to the current record.
    model_impl_.readAround(top, pageRows());
    sliding_ = scrolling_ = false;
}

void DataBrowser::use(TableCursor* table, std::vector<DataColumn> columns) {
    model_impl_.use(table, std::move(columns));
    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // A column is as wide as its field, and never so narrow that its heading is cut.
    for (int i = 0; i < static_cast<int>(model_impl_.columns().size()); ++i)
        setColumnWidth(i, std::max(model_impl_.columns()[i].widthChars * charWidth + 8, horizontalHeader()->sectionSizeHint(i)));
    followTable();
}

void DataBrowser::keyPressEvent(QKeyEvent* event) {
    // The row selected is the table's current record, also before the keyboard has moved.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
        model_impl_.rowCount() > 0) {
        emit openRequested();
        return;
    }
    // The first and last rows are those of the table, not of the rows held.
    if (event->modifiers() == Qt::ControlModifier && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
        event->key() == Qt::Key_Home ? goTop() : goBottom();
        return;
    }
    QTableView::keyPressEvent(event);
    // Near an edge of the rows held, the next ones are read before the next key comes.
    if (nearAnEdge(currentIndex().row())) followTable();
}

void DataBrowser::mousePressEvent(QMouseEvent* event) {
    // A press on the empty area takes the focus but never reaches the base class, so it cannot
    // disturb the selection.
    if (!indexAt(event->position().toPoint()).isValid()) {
        setFocus(Qt::MouseFocusReason);
        return;
    }
    QTableView::mousePressEvent(event);
}

void DataBrowser::refresh() {
    model_impl_.reload();
}

// This and the other moves below touch only the cursor; the list follows through the cursor's
// notice and followTable.
void DataBrowser::goTop() {
    if (TableCursor* t = model_impl_.server()) t->goTop();
}

void DataBrowser::goBottom() {
    if (TableCursor* t = model_impl_.server()) t->goBottom();
}

void DataBrowser::skipPrevious() {
    if (TableCursor* t = model_impl_.server()) t->skip(-1);
}

void DataBrowser::skipNext() {
    TableCursor* t = model_impl_.server();
    if (!t) return;
    // Painting is held back so that the step past the last record and back again does not show.
    setUpdatesEnabled(false);
    t->skip(1);
    if (t->eof()) t->skip(-1);
    setUpdatesEnabled(true);
}

// Brings the list to the cursor's current record, reading a new window if that record is not held
// or lies near an edge.
void DataBrowser::followTable() {
    TableCursor* t = model_impl_.server();
    if (!t || syncing_) return;
    if (!t->eof()) {
        const int row = model_impl_.rowOf(t->recNo());
        if (row < 0 || nearAnEdge(row)) {
            sliding_ = true;
            // A page of rows ahead puts the record just outside the edge zone: with a page of 11
            // it lands on row 11, so the next call does not read again.
            model_impl_.readAround(0, pageRows());
            sliding_ = false;
        }
    }
    selectCurrent();
}

// Selects the row of the cursor's record; show decides whether the view scrolls to it. At the end
// of the table, or when the record is not held, the selection is cleared.
void DataBrowser::selectCurrent(bool show) {
    TableCursor* t = model_impl_.server();
    if (!t || syncing_) return;
    const int row = t->eof() ? -1 : model_impl_.rowOf(t->recNo());
    syncing_ = true;
    if (row >= 0) {
        const QModelIndex idx = model_impl_.index(row, std::max(0, currentIndex().column()));
        const bool autoScrolls = hasAutoScroll();
        // A change of the current index can scroll the view by itself, so this is switched off as
        // well while the user scrolls.
        setAutoScroll(show);
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        setAutoScroll(autoScrolls);
        if (show) scrollTo(idx);
    } else {
        selectionModel()->clearSelection();
    }
    syncing_ = false;
}

}  // namespace zephor::gui

#include "zephor/platform/gui/grid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

namespace zephor::gui {

CursorTableModel::CursorTableModel(QObject* parent) : QAbstractTableModel(parent) {}

CursorTableModel::~CursorTableModel() {
    if (table_) table_->removeListener(this);
}

void CursorTableModel::use(TableCursor* table, std::vector<DataColumn> columns) {
    if (table_) table_->removeListener(this);
    table_ = table;
    columns_ = std::move(columns);
    positions_.clear();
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

void CursorTableModel::reload() {
    beginResetModel();
    rows_.clear();
    if (table_) {
        reading_ = true;
        const int saved = table_->recNo();
        const bool wasEof = table_->eof();
        table_->suspendNotification();
        for (table_->goTop(); !table_->eof(); table_->skip(1)) rows_.push_back({table_->recNo(), readCells()});
        if (wasEof) {
            table_->goBottom();
            if (!table_->eof()) table_->skip(1);
        } else {
            table_->goTo(saved);
        }
        table_->resetNotification();
        reading_ = false;
    }
    endResetModel();
}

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
    setModel(&model_impl_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    connect(&model_impl_, &CursorTableModel::currentRecordChanged, this, [this](int) { followTable(); });
    connect(&model_impl_, &QAbstractItemModel::modelReset, this, [this] { followTable(); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& cur) {
        if (syncing_ || !cur.isValid()) return;
        TableCursor* t = model_impl_.server();
        const int recno = model_impl_.recnoAt(cur.row());
        if (t && recno > 0 && t->recNo() != recno) {
            syncing_ = true;
            t->goTo(recno);
            syncing_ = false;
        }
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit openRequested();
    });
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
    QTableView::keyPressEvent(event);
}

void DataBrowser::mousePressEvent(QMouseEvent* event) {
    if (!indexAt(event->position().toPoint()).isValid()) {
        setFocus(Qt::MouseFocusReason);
        return;
    }
    QTableView::mousePressEvent(event);
}

void DataBrowser::refresh() {
    model_impl_.reload();
}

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
    setUpdatesEnabled(false);
    t->skip(1);
    if (t->eof()) t->skip(-1);
    setUpdatesEnabled(true);
}

void DataBrowser::followTable() {
    TableCursor* t = model_impl_.server();
    if (!t || syncing_) return;
    const int row = model_impl_.rowOf(t->recNo());
    syncing_ = true;
    if (row >= 0) {
        const QModelIndex idx = model_impl_.index(row, std::max(0, currentIndex().column()));
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(idx);
    } else {
        selectionModel()->clearSelection();
    }
    syncing_ = false;
}

}  // namespace zephor::gui

/*
 * Rows live in a vector, and one of them at a time is edited through a separate buffer. goTop,
 * goBottom, skip and seek recompute the visible sequence on each call and pick a record number
 * from it, while goTo takes a number directly, even of a deleted or filtered row. They position
 * through load or moveToEof, which flush the old buffer before replacing it, and send their notice
 * once the new state is set. Record numbers, field positions and order numbers count from 1; order
 * 0 is plain record order.
 */
#include "tests/support/memory_cursor.h"

#include <algorithm>

namespace testsupport {

using namespace zephor::gui;

MemoryCursor::MemoryCursor(std::vector<FieldInfo> fields) : fields_(std::move(fields)) {
    for (const FieldInfo& f : fields_) buffer_.push_back(blank(f));
}

int MemoryCursor::addOrder(KeyFn key) {
    orders_.push_back(std::move(key));
    return static_cast<int>(orders_.size());
}

int MemoryCursor::addRecord(Record values) {
    // Missing trailing values become invalid variants here, which normalise turns into blanks;
    // surplus values are cut off.
    values.resize(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) values[i] = normalise(fields_[i], values[i]);
    records_.push_back({std::move(values), false});
    return lastRec();
}

FieldInfo MemoryCursor::fieldInfo(int pos) const {
    if (pos < 1 || pos > fieldCount()) return {};
    return fields_[pos - 1];
}

int MemoryCursor::fieldPos(const QString& name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) return static_cast<int>(i) + 1;
    return 0;
}

QVariant MemoryCursor::fieldGet(int pos) const {
    if (pos < 1 || pos > fieldCount()) return {};
    return buffer_[pos - 1];
}

bool MemoryCursor::fieldPut(int pos, const QVariant& value) {
    // At end of file the buffer is a blank row with no record behind it, so assignments are
    // refused.
    if (pos < 1 || pos > fieldCount() || eof_) return false;
    buffer_[pos - 1] = normalise(fields_[pos - 1], value);
    dirty_ = true;
    notify(Notice::FieldChanged, fields_[pos - 1].name);
    return true;
}

QVariant MemoryCursor::blank(const FieldInfo& f) const {
    switch (f.type) {
    case FieldType::Character: return QString(f.length, QLatin1Char(' '));
    case FieldType::Numeric: return 0.0;
    case FieldType::Date: return QDate();
    case FieldType::Logical: return false;
    case FieldType::Memo: return QString();
    }
    return {};
}

QVariant MemoryCursor::normalise(const FieldInfo& f, const QVariant& v) const {
    if (!v.isValid() || v.isNull()) return blank(f);
    switch (f.type) {
    // Cut first, then padded, so the text has exactly the field's width: with length 5, "AB" gains
    // three spaces and "ABCDEFG" becomes "ABCDE".
    case FieldType::Character: return v.toString().left(f.length).leftJustified(f.length, QLatin1Char(' '));
    case FieldType::Numeric: return v.toDouble();
    case FieldType::Date: return v.toDate();
    case FieldType::Logical: return v.toBool();
    case FieldType::Memo: return v.toString();
    }
    return v;
}

bool MemoryCursor::less(int a, int b) const {
    if (order_ > 0) {
        const QString ka = orders_[order_ - 1](records_[a - 1].values);
        const QString kb = orders_[order_ - 1](records_[b - 1].values);
        if (ka != kb) return ka < kb;
    }
    // Equal keys fall back to the record number, so two different records never tie and skip can
    // find the exact place of a record that is not in the sequence.
    return a < b;
}

std::vector<int> MemoryCursor::visible() const {
    std::vector<int> out;
    for (int r = 1; r <= lastRec(); ++r) {
        const Row& row = records_[r - 1];
        if (row.deleted) continue;
        if (filter_ && !filter_(row.values)) continue;
        out.push_back(r);
    }
    std::stable_sort(out.begin(), out.end(), [this](int a, int b) { return less(a, b); });
    return out;
}

void MemoryCursor::flush() {
    if (dirty_ && !eof_ && recno_ >= 1 && recno_ <= lastRec()) records_[recno_ - 1].values = buffer_;
    dirty_ = false;
}

void MemoryCursor::load(int recno) {
    // Has to run while recno_ still names the old row, or the edits would land in the new one.
    // Loading the current record again keeps its pending edits, since the row receives them before
    // the buffer is read back.
    flush();
    recno_ = recno;
    eof_ = false;
    buffer_ = records_[recno - 1].values;
}

void MemoryCursor::moveToEof() {
    flush();
    recno_ = lastRec() + 1;
    eof_ = true;
    buffer_.clear();
    for (const FieldInfo& f : fields_) buffer_.push_back(blank(f));
}

bool MemoryCursor::goTop() {
    const auto seq = visible();
    if (seq.empty()) {
        moveToEof();
        // With nothing visible, both eof_ and bof_ are true.
        bof_ = true;
    } else {
        load(seq.front());
        bof_ = false;
    }
    notify(Notice::RecordChanged);
    return true;
}

bool MemoryCursor::goBottom() {
    const auto seq = visible();
    if (seq.empty()) {
        moveToEof();
        bof_ = true;
    } else {
        load(seq.back());
        bof_ = false;
    }
    notify(Notice::RecordChanged);
    return true;
}

bool MemoryCursor::goTo(int recno) {
    if (recno < 1 || recno > lastRec()) {
        moveToEof();
        bof_ = false;
    } else {
        load(recno);
        bof_ = false;
    }
    notify(Notice::RecordChanged);
    return !eof_;
}

bool MemoryCursor::skip(int count) {
    const auto seq = visible();
    bof_ = false;
    if (seq.empty()) {
        moveToEof();
        bof_ = true;
        notify(Notice::RecordChanged);
        return true;
    }
    // Position of the current record in the sequence; one that left it (filtered, deleted)
    // counts from where it would stand.
    long idx;
    if (eof_) {
        // End of file counts as one past the last visible record: with three visible, skip(-1)
        // goes from index 3 to 2, the last one.
        idx = static_cast<long>(seq.size());
    } else {
        const auto it = std::find(seq.begin(), seq.end(), recno_);
        if (it != seq.end()) {
            idx = it - seq.begin();
        } else {
            // Example in record order: records 1, 3 and 5 are visible and the current record 2 is
            // filtered out, so lower_bound gives index 1. skip(1) starts from 0 and reaches record
            // 3; skip(-1) starts from 1 and reaches record 1.
            const auto at = std::lower_bound(seq.begin(), seq.end(), recno_, [this](int a, int b) { return less(a, b); });
            idx = (at - seq.begin()) - (count > 0 ? 1 : 0);
        }
    }
    const long target = idx + count;
    // Moving back past the start stays on the first visible record and sets bof_, whereas moving
    // past the end leaves no current record.
    if (target < 0) {
        load(seq.front());
        bof_ = true;
    } else if (target >= static_cast<long>(seq.size())) {
        moveToEof();
    } else {
        load(seq[target]);
    }
    notify(Notice::RecordChanged);
    return true;
}

bool MemoryCursor::seek(const QVariant& key) {
    if (order_ == 0) return false;
    const QString k = key.toString();
    for (int r : visible()) {
        // A prefix is enough: "AB" stops at the first visible record whose key starts with it,
        // such as "ABC".
        if (orders_[order_ - 1](records_[r - 1].values).startsWith(k)) {
            load(r);
            bof_ = false;
            notify(Notice::RecordChanged);
            return true;
        }
    }
    moveToEof();
    bof_ = false;
    notify(Notice::RecordChanged);
    return false;
}

bool MemoryCursor::setOrder(int order) {
    if (order < 0 || order > static_cast<int>(orders_.size())) return false;
    order_ = order;
    notify(Notice::OrderChanged);
    return true;
}

bool MemoryCursor::setFilter(const QString& expression) {
    if (expression.trimmed().isEmpty()) return clearFilter();
    if (!compiler_) return false;
    Predicate p = compiler_(expression);
    // A refused expression returns before anything is assigned, so the previous filter stays in
    // force.
    if (!p) return false;
    filter_ = std::move(p);
    filterText_ = expression;
    notify(Notice::FilterChanged);
    return true;
}

bool MemoryCursor::clearFilter() {
    filter_ = nullptr;
    filterText_.clear();
    notify(Notice::FilterChanged);
    return true;
}

bool MemoryCursor::append() {
    flush();
    Record r;
    for (const FieldInfo& f : fields_) r.push_back(blank(f));
    records_.push_back({r, false});
    // Positions by number without asking the filter, so the new blank row becomes current even
    // when the filter would hide it.
    load(lastRec());
    bof_ = false;
    notify(Notice::FileChanged);
    notify(Notice::RecordChanged);
    return true;
}

bool MemoryCursor::deleteRecord() {
    if (eof_) return false;
    flush();
    // Only marked, so the other record numbers do not shift. The cursor stays on the row until the
    // next move, and skip then counts from its old place.
    records_[recno_ - 1].deleted = true;
    notify(Notice::FileChanged);
    return true;
}

bool MemoryCursor::commit() {
    flush();
    return true;
}

bool MemoryCursor::refresh() {
    // Cleared without a flush, which is what drops the pending assignments.
    dirty_ = false;
    if (!eof_) buffer_ = records_[recno_ - 1].values;
    notify(Notice::RecordChanged);
    return true;
}

}  // namespace testsupport

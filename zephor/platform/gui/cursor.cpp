/*
 * Base behaviour shared by table cursors: access to fields by name, return to a remembered place,
 * delivery of notices and the text form of values. Access by name looks up the position first and
 * then goes through the derived cursor's positional calls. Notices reach the attached listeners in
 * the order they were added, unless sending is suspended.
 */
#include "zephor/platform/gui/cursor.h"

#include "zephor/platform/gui/datetext.h"

#include <algorithm>

namespace zephor::gui {

TableCursor::~TableCursor() = default;

void TableCursor::returnTo(const Place& place) {
    if (place.eof) {
        goBottom();
        // When no record is visible, goBottom already leaves the cursor at the end, so there is
        // nothing to step past.
        if (!eof()) skip(1);
    } else {
        goTo(place.recno);
    }
}

QVariant TableCursor::fieldGet(const QString& name) const {
    const int pos = fieldPos(name);
    return pos > 0 ? fieldGet(pos) : QVariant();
}

bool TableCursor::fieldPut(const QString& name, const QVariant& value) {
    const int pos = fieldPos(name);
    return pos > 0 && fieldPut(pos, value);
}

void TableCursor::addListener(CursorListener* listener) {
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void TableCursor::removeListener(CursorListener* listener) {
    std::erase(listeners_, listener);
}

void TableCursor::notify(Notice notice, const QString& field) {
    // A notice that arrives while suspended is lost, not queued; listeners must reread the table
    // themselves afterwards.
    if (suspended_ > 0) return;
    // A listener may detach itself or others while it is told; tell only those still attached.
    const auto snapshot = listeners_;
    for (CursorListener* l : snapshot) {
        if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
            l->cursorNotice(notice, field);
    }
}

QString valueText(const FieldInfo& field, const QVariant& value) {
    switch (field.type) {
    case FieldType::Numeric:
        if (!value.isValid() || value.isNull()) return {};
        // The field's decimals fix the digits shown: 2.5 with two decimals becomes "2.50".
        return QString::number(value.toDouble(), 'f', field.decimals);
    case FieldType::Date:
        return dateToText(value.toDate());
    case FieldType::Logical:
        return value.toBool() ? QStringLiteral("T") : QStringLiteral("F");
    case FieldType::Character:
    case FieldType::Memo:
        break;
    }
    return value.toString();
}

}  // namespace zephor::gui

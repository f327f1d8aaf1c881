#pragma once
// What the runtime's dialogs share: texts between the tables' 8-bit form and Qt, and controls named
// by their dialog ids.
#include <QString>

#include <string>

namespace qvexport {

inline QString Q(const std::string& s) { return QString::fromLocal8Bit(s.data(), qsizetype(s.size())); }
inline std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }

template <class W>
W* Named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

}  // namespace qvexport

#pragma once
// What the files of the scan share among themselves: the marks the walk keeps in a table slot's
// state word (QvTableSlot::m_dwState), the kinds of field it tells apart, and the removal of a
// temporary file.
#include <cstdint>
#include <string>

#include "qvwrun/data/tables/qv_composite.h"

namespace qvscan {

// Selection, binding and the scan work on the table engine and the runtime values.
using namespace qvdata;
using namespace qvvalues;

// Table state bits, as the walk keeps them.
inline constexpr std::uint32_t ST_SKIP_REFRESH = 0x0001;
inline constexpr std::uint32_t ST_KEPT = 0x0004;
inline constexpr std::uint32_t ST_DELETED = 0x0008;
inline constexpr std::uint32_t ST_VISITED = 0x0010;
inline constexpr std::uint32_t ST_BLANK_PARENT = 0x0020;
inline constexpr std::uint32_t ST_NO_MATCH = 0x0040;
inline constexpr std::uint32_t ST_TEXT_KEYS = 0x0080;
inline constexpr std::uint32_t ST_CHAR_KEYS = 0x0200;
inline constexpr std::uint32_t ST_ON_PATH = 0x0400;
inline constexpr std::uint32_t ST_FOUND = 0x0800;
inline constexpr std::uint32_t ST_TOO_LONG = 0x2000;

// A calculated field of its own (not an alias of one).
inline bool IsCalc(const QvField& f) { return (f.m_dwKind & KIND_CALC) != 0 && !f.IsAlias(); }
// A total, or an alias of one.
inline bool IsTotal(const QvField& f) { return (f.m_bClass & 0x02) != 0; }
// A total, a field that depends on one, or a field the totals sweeps compute.
inline bool TotalRelated(const QvField& f) { return (f.m_dwKind & KIND_TOTAL_DEP) || (f.m_bClass & 0x42); }

// Removes the file of that name when there is one; an empty name is none.
void DeleteFileIfExists(const std::string& name);

}  // namespace qvscan

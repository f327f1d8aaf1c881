/*
 * Keeps a list of fields in memory, each with its description, a current and a previous value,
 * status bits and memo text. Add sizes both value buffers from the field's kind and width and
 * returns the index by which the other methods reach the field. Reading a value, status or memo
 * outside the list gives an empty answer instead of a failure.
 */
#include <algorithm>

#include "qvwrun/expr/environment.h"

namespace qvexpr {
namespace {

std::size_t ValueSize(uint32_t kind, int width) {
  switch (kind) {
    case FT_NUMERIC: return 8;
    case FT_LOGICAL: return 2;
    case FT_DATE:
    case FT_DATETIME:
    case FT_TIME: return 12;
    case FT_MEMO: return 255;
    // Width is held to 1..254 and one byte is added: width 10 takes 11 bytes, width 0 takes 2 and
    // width 300 takes 255.
    default: return static_cast<std::size_t>(std::clamp(width, 1, 254)) + 1;
  }
}

}  // namespace

int QvFieldList::Add(std::string name, uint32_t typeFlags, int width, int decimals, int table) {
  Field f;
  f.name = std::move(name);
  f.info.typeFlags = typeFlags;
  f.info.width = width;
  f.info.decimals = decimals;
  f.info.table = table;
  f.info.dataLength = width;
  std::size_t size = ValueSize(typeFlags & FT_KIND_MASK, width);
  f.value.assign(size, 0);
  f.previous.assign(size, 0);
  fields_.push_back(std::move(f));
  return static_cast<int>(fields_.size()) - 1;
}

QvFieldInfo QvFieldList::FieldInfo(int p) const {
  const Field& f = At(p);
  QvFieldInfo info = f.info;
  info.name = f.name;
  return info;
}

const uint8_t* QvFieldList::FieldValue(int p, bool previous) const {
  if (p < 0 || p >= FieldCount()) return nullptr;
  const Field& f = At(p);
  return previous ? f.previous.data() : f.value.data();
}

uint8_t QvFieldList::FieldStatusBits(int p, bool previous) const {
  if (p < 0 || p >= FieldCount()) return 0;
  return previous ? At(p).previousStatus : At(p).status;
}

bool QvFieldList::ReadMemoText(int p, bool, std::string& out) const {
  if (p < 0 || p >= FieldCount()) {
    out.clear();
    return true;
  }
  out = At(p).memo;
  return true;
}

void QvFieldList::SetFieldType(int p, uint32_t typeFlags, int width, int decimals) {
  Field& f = At(p);
  f.info.typeFlags = typeFlags;
  f.info.width = width;
  f.info.decimals = decimals;
  std::size_t size = ValueSize(typeFlags & FT_KIND_MASK, width);
  // The buffers only grow and keep the bytes they hold. Growing may move them, so a pointer from
  // an earlier FieldValue call must not be used afterwards.
  if (f.value.size() < size) f.value.resize(size, 0);
  if (f.previous.size() < size) f.previous.resize(size, 0);
}

}  // namespace qvexpr

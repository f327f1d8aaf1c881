#pragma once
// The values of query code items as the rule lines and the compiled query read them.
#include <cstdint>
#include <cstring>
#include <string>

#include "qvwrun/data/values/text.h"

namespace qvdata {

// The value of type T stored at p (items keep their values unaligned).
template <typename T>
T ReadItem(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A text item as the user wrote it: space substitutes back to blanks, trailing blanks dropped.
inline std::string RestoredText(std::string s) {
  HardSpacesToBlanks(s);
  return TrimRight(std::move(s));
}

}  // namespace qvdata

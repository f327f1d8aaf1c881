#pragma once
// The values of query code items as the rule lines and the compiled query read them.
#include <cstdint>
#include <cstring>

namespace qvscan {

// The value of type T stored at p (items keep their values unaligned).
template <typename T>
T ReadItem(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace qvscan

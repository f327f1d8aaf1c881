#pragma once
// The in-memory sort of entries by a 64-bit key, for the flat sort and the prefixes of a run.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace qvdata {

// A stable byte-wise radix sort of entries by their 64-bit key, from the lowest byte up; a byte
// that is the same in every key orders nothing and is passed over.
template <typename Entry>
void SortByKey(std::vector<Entry>& entries) {
  // A master read in the key's order is its own result.
  const auto before = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  if (std::is_sorted(entries.begin(), entries.end(), before)) return;
  // The counts of every byte's values, all in one pass.
  const std::size_t n = entries.size();
  std::vector<std::array<std::size_t, 257>> counts(8);
  for (const Entry& e : entries)
    for (int b = 0; b < 8; ++b) ++counts[b][((e.key >> (8 * b)) & 0xFF) + 1];
  const auto other = std::make_unique_for_overwrite<Entry[]>(n);
  Entry* from = entries.data();
  Entry* to = other.get();
  for (int b = 0; b < 8; ++b) {
    std::array<std::size_t, 257>& count = counts[b];
    const int shift = 8 * b;
    if (std::find(count.begin(), count.end(), n) != count.end()) continue;  // the same in every key
    for (int v = 0; v < 256; ++v) count[v + 1] += count[v];
    for (std::size_t i = 0; i < n; ++i) to[count[(from[i].key >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != entries.data()) std::memcpy(entries.data(), from, n * sizeof(Entry));
}

}  // namespace qvdata

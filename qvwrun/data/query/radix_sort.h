#pragma once
// The in-memory sort of entries by a 64-bit key, for the flat sort and the prefixes of a run.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace qvscan {

// A stable byte-wise radix sort of entries by their 64-bit key, from the lowest byte up; a byte
// that is the same in every key orders nothing and is passed over.
// other: room for n entries, which the sort works in. Returns where the sorted entries are
// (entries or other).
template <typename Entry>
Entry* SortByKey(Entry* entries, std::size_t n, Entry* other) {
  // A master read in the key's order is its own result.
  const auto before = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  if (std::is_sorted(entries, entries + n, before)) return entries;
  // The counts of every byte's values, all in one pass.
  std::vector<std::array<std::size_t, 257>> counts(8);
  for (std::size_t i = 0; i < n; ++i)
    for (int b = 0; b < 8; ++b) ++counts[b][((entries[i].key >> (8 * b)) & 0xFF) + 1];
  Entry* from = entries;
  Entry* to = other;
  for (int b = 0; b < 8; ++b) {
    std::array<std::size_t, 257>& count = counts[b];
    const int shift = 8 * b;
    if (std::find(count.begin(), count.end(), n) != count.end()) continue;  // the same in every key
    for (int v = 0; v < 256; ++v) count[v + 1] += count[v];
    for (std::size_t i = 0; i < n; ++i) to[count[(from[i].key >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  return from;
}

template <typename Entry>
void SortByKey(std::vector<Entry>& entries) {
  const std::size_t n = entries.size();
  const auto other = std::make_unique_for_overwrite<Entry[]>(n);
  const Entry* sorted = SortByKey(entries.data(), n, other.get());
  if (sorted != entries.data()) std::memcpy(entries.data(), sorted, n * sizeof(Entry));
}

}  // namespace qvscan

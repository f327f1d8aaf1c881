// A sort on one key that folds whole into 64 bits: the numeric key folded, the entries ordered
// in memory by a radix sort, and their positions written out.
#include <cstring>

#include "qvwrun/data/query/radix_sort.h"
#include "qvwrun/data/query/sort.h"
#include "qvwrun/data/query/sort_files.h"

namespace qvscan {

uint64_t FoldNumberKey(double x, uint8_t state, bool ascending) {
  // Value states sort by their rank around the plain values, all of one rank alike; the folds
  // of plain values lie strictly between the lowest and the two highest words.
  uint64_t v;
  switch (SortStateRank(state & SORT_KEY_STATE_MASK)) {
    case 0: v = 0; break;
    case 2: v = ~uint64_t(1); break;
    case 3: v = ~uint64_t(0); break;
    default: {
      if (!(x < NULL_NUMBER || x > NULL_NUMBER) || x == 0) x = 0.0;  // a null (as IsNullNumber) sorts as 0
      uint64_t bits;
      std::memcpy(&bits, &x, 8);
      // Finite values and infinities fold strictly between the words of the ranks.
      v = (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
      break;
    }
  }
  return ascending ? v : ~v;
}

void SortFlatEntries(std::vector<QvFlatSortEntry>& entries) { SortByKey(entries); }

bool WriteFlatPositions(const std::string& path, std::span<const QvFlatSortEntry> entries) {
  sort_files::RunWriter out;
  if (!out.Open(path)) return false;
  uint32_t block[4096];
  std::size_t used = 0;
  for (const QvFlatSortEntry& e : entries) {
    block[used++] = e.position;
    if (used == std::size(block)) {
      if (!out.Write(reinterpret_cast<const uint8_t*>(block), sizeof block)) return false;
      used = 0;
    }
  }
  return out.Write(reinterpret_cast<const uint8_t*>(block), used * 4) && out.Close();
}

}  // namespace qvscan

/*
 * Hands out zero-filled blocks and records each one's requested size in a map, which also decides
 * ownership: resizing or freeing works only for blocks found there.
 */
#include "qvwrun/data/values/memory.h"

#include <cstdlib>
#include <cstring>

namespace qvdata {

QvMemory::~QvMemory() {
  for (auto& [block, size] : sizes_) std::free(const_cast<void*>(block));
}

void* QvMemory::MemAlloc(uint32_t, std::size_t size) {
  // A zero-byte request still gets a distinct block, as a heap would give.
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (!block) return nullptr;
  sizes_[block] = size;
  return block;
}

void* QvMemory::MemRealloc(void* block, std::size_t size) {
  if (!block) return MemAlloc(0, size);
  auto it = sizes_.find(block);
  if (it == sizes_.end()) return nullptr;
  std::size_t old = it->second;
  void* grown = std::realloc(block, size == 0 ? 1 : size);
  if (!grown) return nullptr;
  // realloc leaves the added bytes undefined.
  if (size > old) std::memset(static_cast<char*>(grown) + old, 0, size - old);
  // The old entry goes first because realloc may return the same address; erasing afterwards would
  // drop the new entry.
  sizes_.erase(it);
  sizes_[grown] = size;
  return grown;
}

int QvMemory::MemFree(void* block) {
  auto it = sizes_.find(block);
  // Null and already freed blocks also end here, before std::free.
  if (it == sizes_.end()) return 0;
  sizes_.erase(it);
  std::free(block);
  return 1;
}

std::size_t QvMemory::MemSize(const void* block) const {
  auto it = sizes_.find(block);
  return it == sizes_.end() ? 0 : it->second;
}

}  // namespace qvdata

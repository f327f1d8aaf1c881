// The document's block allocator: zero-filled blocks whose size the allocator can report.
// Blocks still held when the allocator goes are freed with it, so a document that is torn down
// in the middle of a run leaks nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace qvdata {

class QvMemory {
 public:
  QvMemory() = default;
  QvMemory(const QvMemory&) = delete;
  QvMemory& operator=(const QvMemory&) = delete;
  ~QvMemory();

  // A zero-filled block of size bytes, or null. The flags are accepted and ignored.
  void* MemAlloc(uint32_t flags, std::size_t size);
  // The resized block (bytes beyond the old size zero), or null with the old block unchanged.
  void* MemRealloc(void* block, std::size_t size);
  // Non-zero on success; zero for a block this allocator does not hold.
  int MemFree(void* block);
  std::size_t MemSize(const void* block) const;

  std::size_t BlockCount() const { return sizes_.size(); }

 private:
  std::unordered_map<const void*, std::size_t> sizes_;
};

}  // namespace qvdata

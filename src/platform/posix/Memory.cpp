// Memory blocks on Linux: anonymous private mappings.
#include "platform/Memory.h"

#include <sys/mman.h>

#include <new>

namespace kx::os {

namespace {

constexpr size_t kHugePage = 2u << 20;

}  // namespace

MemoryBlock::MemoryBlock(size_t size) : size_(size) {
  if (size == 0) return;
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  data_ = data;
  // Large blocks are filled at once: huge pages take one fault where small pages take 512.
  if (size >= kHugePage) madvise(data, size, MADV_HUGEPAGE);
}

void MemoryBlock::Free() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace kx::os

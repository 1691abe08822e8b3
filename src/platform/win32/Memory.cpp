// Memory blocks over VirtualAlloc.
#include "platform/Memory.h"

#include <new>

#include "platform/win32/Win32Api.h"

namespace kx::os {

MemoryBlock::MemoryBlock(size_t size) : size_(size) {
  if (size == 0) return;
  data_ = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (data_ == nullptr) throw std::bad_alloc();
}

void MemoryBlock::Free() {
  if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace kx::os

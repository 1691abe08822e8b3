// Blocks of memory taken straight from the system in whole pages and given back to it when
// destroyed. The C heap keeps freed blocks for later use, so a program that passes large
// transient buffers through it stays as large as it ever was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::os {

class MemoryBlock {
 public:
  MemoryBlock() = default;
  // size bytes (rounded up to whole pages by the system), not initialised; raises std::bad_alloc.
  explicit MemoryBlock(size_t size);
  ~MemoryBlock() { Free(); }
  MemoryBlock(MemoryBlock&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  MemoryBlock& operator=(MemoryBlock&& other) noexcept {
    if (this != &other) {
      Free();
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  uint8_t* Data() const { return static_cast<uint8_t*>(data_); }
  size_t Size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  void Free();
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace kx::os

// A read-only window onto a region of another stream: how a body of the archive is read without
// copying it out first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/Stream.h"

namespace kx {

// Reads the bytes [offset, offset + size) of a borrowed source as a stream of its own; the part
// of the region that lies beyond the source's end is missing (reads there return 0). Over a
// source held in memory the bytes are read from there directly and the source's position is
// never touched; otherwise the source is moved to the window's place before each read. Writing
// raises.
class TStreamWindow : public TStream {
 public:
  TStreamWindow(TStream& source, int64_t offset, int64_t size);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  std::optional<std::span<const uint8_t>> MemoryView() const override;

 private:
  TStream& source_;
  std::optional<std::span<const uint8_t>> memory_;  // the region's bytes in the source's memory
  int64_t offset_;
  int64_t size_;
  int64_t position_ = 0;
};

}  // namespace kx

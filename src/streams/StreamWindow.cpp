// The window stream.
#include "streams/StreamWindow.h"

#include <algorithm>
#include <cstring>

#include "base/KxError.h"

namespace kx {

TStreamWindow::TStreamWindow(TStream& source, int64_t offset, int64_t size)
    : source_(source), offset_(std::max<int64_t>(offset, 0)), size_(std::max<int64_t>(size, 0)) {
  if (const auto all = source.MemoryView()) {
    const auto total = static_cast<int64_t>(all->size());
    const int64_t start = std::min(offset_, total);
    memory_ = all->subspan(static_cast<size_t>(start),
                           static_cast<size_t>(std::min(size_, total - start)));
  }
}

int32_t TStreamWindow::Read(void* buffer, int32_t count) {
  const int64_t left = size_ - position_;
  if (count <= 0 || left <= 0) return 0;
  auto n = static_cast<int32_t>(std::min<int64_t>(count, left));
  if (memory_) {
    const int64_t available = static_cast<int64_t>(memory_->size()) - position_;
    if (available <= 0) return 0;
    n = static_cast<int32_t>(std::min<int64_t>(n, available));
    std::memcpy(buffer, memory_->data() + position_, static_cast<size_t>(n));
  } else {
    if (source_.Seek(offset_ + position_, kFromBeginning) != offset_ + position_) return 0;
    n = std::max(source_.Read(buffer, n), 0);
  }
  position_ += n;
  return n;
}

int32_t TStreamWindow::Write(const void*, int32_t) {
  throw EStreamError("Invalid stream operation");
}

int64_t TStreamWindow::Seek(int64_t offset, int origin) {
  switch (origin) {
    case kFromBeginning:
      position_ = offset;
      break;
    case kFromCurrent:
      position_ += offset;
      break;
    case kFromEnd:
      position_ = size_ + offset;
      break;
    default:
      break;
  }
  position_ = std::clamp<int64_t>(position_, 0, size_);
  return position_;
}

std::optional<std::span<const uint8_t>> TStreamWindow::MemoryView() const {
  return memory_;
}

}  // namespace kx

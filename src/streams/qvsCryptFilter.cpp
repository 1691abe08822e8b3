// The block-cipher filter and the Blowfish filter.
#include "streams/qvsCryptFilter.h"

#include <algorithm>
#include <cstring>

#include "base/KxError.h"

namespace kx {

namespace {

constexpr int32_t kFifoSegment = 32768;
constexpr int32_t kLargestDrain = 32760;  // 4,095 blocks of 8 bytes

}  // namespace

TBlockCryptFilter::TBlockCryptFilter(std::unique_ptr<TDataFilter> next)
    : TPswProtectedFilter(std::move(next)),
      fifo_(kFifoSegment, TFIFOBuffer::kRecycle | TFIFOBuffer::kFixedSize, kFifoSegment) {}

void TBlockCryptFilter::Open(uint8_t mode) {
  if (cipher_) cipher_->SetKey(password_);
  TPswProtectedFilter::Open(mode);
}

int32_t TBlockCryptFilter::Read(void* buffer, int32_t count) {
  if (count <= 0 || !cipher_) return TDataFilter::Read(buffer, std::max(count, 0));
  if (fifo_.Count() == 0 && count % blockSize_ == 0) {
    const int32_t got = TDataFilter::Read(buffer, count);
    // A partial block at the end means the stored data was cut short.
    if (got % blockSize_ != 0) throw EStreamError("Stream read error");
    cipher_->Decrypt(buffer, got);
    return got;
  }
  if (fifo_.Count() < count) {
    const int32_t missing = count - fifo_.Count();
    const int32_t wanted = (missing + blockSize_ - 1) / blockSize_ * blockSize_;
    temp_.resize(static_cast<size_t>(wanted));
    const int32_t got = TDataFilter::Read(temp_.data(), wanted);
    if (got != wanted) throw EStreamError("Stream read error");
    cipher_->Decrypt(temp_.data(), got);
    fifo_.Write(temp_.data(), got);
  }
  fifo_.Read(buffer, count);
  return count;
}

int32_t TBlockCryptFilter::DrainBlocks() {
  int32_t written = 0;
  while (fifo_.Count() >= blockSize_) {
    const int32_t piece = std::min(fifo_.Count() / blockSize_ * blockSize_, kLargestDrain);
    temp_.resize(static_cast<size_t>(piece));
    fifo_.Read(temp_.data(), piece);
    cipher_->Encrypt(temp_.data(), piece);
    written += TDataFilter::Write(temp_.data(), piece);
  }
  return written;
}

int32_t TBlockCryptFilter::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (!cipher_) return TDataFilter::Write(buffer, count);
  if (fifo_.Count() == 0 && count % blockSize_ == 0) {
    temp_.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
    cipher_->Encrypt(temp_.data(), count);
    return TDataFilter::Write(temp_.data(), count);
  }
  fifo_.Write(buffer, count);
  return DrainBlocks();
}

void TBlockCryptFilter::Flush() {
  FlushPadding();
  TPswProtectedFilter::Flush();
}

void TBlockCryptFilter::FlushPadding() {
  if (Reading() || !cipher_ || !next_) return;
  const int32_t pending = fifo_.Count();
  if (pending <= 0) return;
  const int32_t padded = (pending + blockSize_ - 1) / blockSize_ * blockSize_;
  std::vector<uint8_t> block(static_cast<size_t>(padded), 0);
  fifo_.Read(block.data(), pending);
  cipher_->Encrypt(block.data(), padded);
  const int32_t dataBefore = header_.dataSize;
  TDataFilter::Write(block.data(), padded);
  header_.dataSize = dataBefore + pending;
}

TBlowFishFilter::TBlowFishFilter(std::unique_ptr<TDataFilter> next)
    : TBlockCryptFilter(std::move(next)) {
  cipher_ = std::make_unique<TBlowfish>();
  blockSize_ = cipher_->BlockSize();
}

}  // namespace kx

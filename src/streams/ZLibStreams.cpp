// The inflating half of the zlib stream pair over borrowed streams (65,536-byte buffers); the
// deflating half is in ZLibCompress.cpp.
#include "streams/ZLibStreams.h"

#include <zlib.h>

#include <algorithm>

namespace kx {

namespace {

constexpr const char* kZlibError = "error";
constexpr const char* kInvalidOperation = "Invalid stream operation";
constexpr const char* kTruncated = "Unexpected end of compressed data";

}  // namespace

// --- TCustomZlibStream

TCustomZlibStream::TCustomZlibStream(TStream& stream)
    : stream_(stream),
      streamPosition_(stream.Position()),
      zrec_(std::make_unique<z_stream_s>()),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(kZlibBufferSize)) {}

TCustomZlibStream::~TCustomZlibStream() = default;

void TCustomZlibStream::RestorePosition() {
  if (stream_.Position() != streamPosition_) stream_.SetPosition(streamPosition_);
}

// --- TDecompressionStream

TDecompressionStream::TDecompressionStream(TStream& source)
    : TCustomZlibStream(source), start_(streamPosition_) {
  if (inflateInit(zrec_.get()) < 0) throw EDecompressionError(kZlibError);
}

TDecompressionStream::~TDecompressionStream() {
  inflateEnd(zrec_.get());
}

int32_t TDecompressionStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || ended_) return 0;
  zrec_->next_out = static_cast<Bytef*>(buffer);
  zrec_->avail_out = static_cast<uInt>(count);
  while (zrec_->avail_out > 0) {
    if (zrec_->avail_in == 0) {
      RestorePosition();
      const int32_t got = stream_.Read(buffer_.get(), kZlibBufferSize);
      streamPosition_ += got;
      if (got <= 0) throw ECompressionError(kTruncated);
      zrec_->next_in = buffer_.get();
      zrec_->avail_in = static_cast<uInt>(got);
      Progress();
    }
    const int result = inflate(zrec_.get(), Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    // Z_NEED_DICT would never make progress: a preset dictionary is not part of the format.
    if (result < 0 || result == Z_NEED_DICT) throw ECompressionError(kZlibError);
  }
  return count - static_cast<int32_t>(zrec_->avail_out);
}

int32_t TDecompressionStream::Write(const void*, int32_t) {
  throw EDecompressionError(kInvalidOperation);
}

int64_t TDecompressionStream::Seek(int64_t offset, int origin) {
  if (offset == 0 && origin == kFromBeginning) {
    if (inflateReset(zrec_.get()) < 0) throw EDecompressionError(kZlibError);
    zrec_->next_in = nullptr;
    zrec_->avail_in = 0;
    ended_ = false;
    stream_.SetPosition(start_);
    streamPosition_ = start_;
    return 0;
  }
  int64_t skip = -1;
  if (origin == kFromCurrent && offset >= 0) skip = offset;
  if (origin == kFromBeginning && offset >= BytesOut()) skip = offset - BytesOut();
  if (skip < 0) throw EDecompressionError(kInvalidOperation);
  uint8_t discard[4096];
  while (skip > 0) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(skip, sizeof discard));
    const int32_t got = Read(discard, piece);
    if (got <= 0) break;
    skip -= got;
  }
  return BytesOut();
}

int64_t TDecompressionStream::BytesOut() const {
  return static_cast<int64_t>(zrec_->total_out);
}

}  // namespace kx

// The zlib stream pair over borrowed streams, exchanging data in 65,536-byte buffers.
#include "streams/ZLibStreams.h"

#include <zlib.h>

#include <algorithm>

namespace kx {

namespace {

constexpr const char* kZlibError = "error";
constexpr const char* kInvalidOperation = "Invalid stream operation";
constexpr const char* kTruncated = "Unexpected end of compressed data";

int ZlibLevel(TCompressionLevel level) {
  switch (level) {
    case TCompressionLevel::None:
      return 0;
    case TCompressionLevel::Fastest:
      return 1;
    case TCompressionLevel::Max:
      return 9;
    case TCompressionLevel::Default:
      break;
  }
  return Z_DEFAULT_COMPRESSION;
}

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

// --- TCompressionStream

TCompressionStream::TCompressionStream(TCompressionLevel level, TStream& destination)
    : TCustomZlibStream(destination) {
  if (deflateInit(zrec_.get(), ZlibLevel(level)) < 0) throw ECompressionError(kZlibError);
  zrec_->next_out = buffer_.get();
  zrec_->avail_out = kZlibBufferSize;
}

TCompressionStream::~TCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report a write error; callers that care call Finish themselves.
  }
  if (!finished_) deflateEnd(zrec_.get());
}

void TCompressionStream::WriteBufferOut(int32_t count) {
  RestorePosition();
  stream_.WriteBuffer(buffer_.get(), count);
  streamPosition_ = stream_.Position();
  zrec_->next_out = buffer_.get();
  zrec_->avail_out = kZlibBufferSize;
  Progress();
}

int32_t TCompressionStream::Read(void*, int32_t) {
  throw ECompressionError(kInvalidOperation);
}

int32_t TCompressionStream::Write(const void* buffer, int32_t count) {
  if (finished_) throw ECompressionError(kInvalidOperation);
  if (count <= 0) return 0;
  zrec_->next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  zrec_->avail_in = static_cast<uInt>(count);
  while (zrec_->avail_in > 0) {
    if (deflate(zrec_.get(), Z_NO_FLUSH) < 0) throw ECompressionError(kZlibError);
    if (zrec_->avail_out == 0) WriteBufferOut(kZlibBufferSize);
  }
  return count;
}

int64_t TCompressionStream::Seek(int64_t offset, int origin) {
  if (offset == 0 && origin == kFromCurrent) return BytesIn();
  throw ECompressionError(kInvalidOperation);
}

int64_t TCompressionStream::BytesIn() const {
  return static_cast<int64_t>(zrec_->total_in);
}

void TCompressionStream::Finish() {
  if (finished_) return;
  zrec_->next_in = nullptr;
  zrec_->avail_in = 0;
  for (;;) {
    const int result = deflate(zrec_.get(), Z_FINISH);
    if (result < 0 && result != Z_BUF_ERROR) throw ECompressionError(kZlibError);
    if (result == Z_STREAM_END) break;
    if (zrec_->avail_out == 0) WriteBufferOut(kZlibBufferSize);
  }
  const auto pending = static_cast<int32_t>(kZlibBufferSize - zrec_->avail_out);
  if (pending > 0) WriteBufferOut(pending);
  finished_ = true;
  deflateEnd(zrec_.get());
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

// The deflating half of the zlib stream pair, in a file of its own: only writers link it, so
// that programs that only read (the setup) carry no deflate code.
#include "streams/ZLibStreams.h"

#include <zlib.h>

namespace kx {

namespace {

constexpr const char* kZlibError = "error";
constexpr const char* kInvalidOperation = "Invalid stream operation";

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

std::unique_ptr<TCompressionStream> MakeDefaultPacker(TStream& destination) {
  return std::make_unique<TCompressionStream>(TCompressionLevel::Default, destination);
}

}  // namespace kx

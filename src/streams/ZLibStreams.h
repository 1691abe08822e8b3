// The zlib stream pair: TCompressionStream writes deflated data to another stream,
// TDecompressionStream reads inflated data from one; and the EZlibError family.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/KxError.h"
#include "base/Stream.h"

struct z_stream_s;

namespace kx {

class EZlibError : public Exception {
 public:
  using Exception::Exception;
};
class ECompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};
class EDecompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};

// Levels of TCompressionStream: zlib levels 0, 1, the library default and 9.
enum class TCompressionLevel { None, Fastest, Default, Max };

// Size of the transfer buffer of both streams: the unit of every exchange with the underlying
// stream.
inline constexpr int32_t kZlibBufferSize = 65536;

// Base of the pair. The underlying stream is borrowed; before each exchange it is moved back to
// where this stream left it, so several adapters can share one stream, each in its own region.
class TCustomZlibStream : public TStream {
 public:
  ~TCustomZlibStream() override;
  // Called after each buffer exchange with the underlying stream when set.
  std::function<void(TCustomZlibStream&)> OnProgress;

 protected:
  explicit TCustomZlibStream(TStream& stream);
  void RestorePosition();
  void Progress() {
    if (OnProgress) OnProgress(*this);
  }

  TStream& stream_;
  int64_t streamPosition_;
  std::unique_ptr<z_stream_s> zrec_;
  std::unique_ptr<uint8_t[]> buffer_;
};

// Deflates everything written to it into the destination. Finish (or destruction) ends the zlib
// stream; a stream never written to still gives a complete, empty zlib stream.
class TCompressionStream : public TCustomZlibStream {
 public:
  TCompressionStream(TCompressionLevel level, TStream& destination);
  ~TCompressionStream() override;

  int32_t Read(void* buffer, int32_t count) override;  // ECompressionError
  int32_t Write(const void* buffer, int32_t count) override;
  // Only Seek(0, kFromCurrent): the number of uncompressed bytes consumed so far.
  int64_t Seek(int64_t offset, int origin) override;

  // Writes the rest of the zlib stream and releases deflate; raises on a write error. Later
  // calls do nothing. Finish and BytesIn are virtual so that code holding a packer made
  // elsewhere (the zip filter) links no deflate.
  virtual void Finish();
  virtual int64_t BytesIn() const;

 private:
  void WriteBufferOut(int32_t count);
  bool finished_ = false;
};

// Makes the deflating stream of a writer. Code that reads and writes through one class (the zip
// filter) is handed this by writers only, so that programs that only read carry no deflate.
using TPackerFactory = std::unique_ptr<TCompressionStream> (*)(TStream& destination);
std::unique_ptr<TCompressionStream> MakeDefaultPacker(TStream& destination);

// Inflates from the source, which must be positioned at the first byte of a zlib stream. Data
// after the end of the zlib stream is ignored; a source that ends before the zlib stream does
// raises ECompressionError, as does corrupt data.
class TDecompressionStream : public TCustomZlibStream {
 public:
  explicit TDecompressionStream(TStream& source);
  ~TDecompressionStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;  // EDecompressionError
  // Seek(0, kFromBeginning) restarts at the source position the stream was created at; forward
  // moves read and discard; anything else raises EDecompressionError. Returns bytes produced.
  int64_t Seek(int64_t offset, int origin) override;

  int64_t BytesOut() const;
  // True once the end of the zlib stream was reached.
  bool Ended() const { return ended_; }

 private:
  int64_t start_;
  bool ended_ = false;
};

}  // namespace kx

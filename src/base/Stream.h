// The byte-stream contract of every stream in the system, and the memory and read-only memory
// streams that implement it directly (the file stream is in streams/FileStream.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kx {

enum SeekOrigin : int { kFromBeginning = 0, kFromCurrent = 1, kFromEnd = 2 };

// Read and Write move up to count bytes and return how many moved; they never raise for a short
// transfer. ReadBuffer and WriteBuffer move exactly count bytes or raise EStreamError.
class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  virtual void SetSize(int64_t size);
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, int origin) = 0;

  // Every byte of the stream when it is held in memory and stays in place while the stream is
  // only read, so that readers can use it without copying; nothing otherwise.
  virtual std::optional<std::span<const uint8_t>> MemoryView() const { return std::nullopt; }

  int64_t Position() { return Seek(0, kFromCurrent); }
  void SetPosition(int64_t position) { Seek(position, kFromBeginning); }
  int64_t Size();

  void ReadBuffer(void* buffer, int32_t count);         // "Stream read error"
  void WriteBuffer(const void* buffer, int32_t count);  // "Stream write error"
  void WriteString(const std::string& bytes) {
    WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
};

// The pieces of CopyStream and of the other whole-stream copies.
inline constexpr int32_t kCopyBufferSize = 61440;

// The one copy between streams, from each stream's current position: count bytes exactly (a short
// read raises "Stream read error"), or with a negative count every byte until a read returns 0;
// in pieces of at most pieceSize bytes. A short write raises "Stream write error". Returns the
// number of bytes copied.
int64_t CopyBytes(TStream& source, TStream& destination, int64_t count, int32_t pieceSize);

// A growable in-memory stream.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  void SetSize(int64_t size) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  std::optional<std::span<const uint8_t>> MemoryView() const override;

  void Clear();
  const std::string& Bytes() const { return data_; }
  std::string& Bytes() { return data_; }
  // Replaces the contents with count bytes of source from its current position (exact).
  void LoadFrom(TStream& source, int64_t count);

 private:
  std::string data_;
  int64_t position_ = 0;
};

// A read-only stream over bytes owned by someone else (an RCDATA resource).
// A write raises "Can't write to a read-only resource stream".
class TReadOnlyMemoryStream : public TStream {
 public:
  explicit TReadOnlyMemoryStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  std::optional<std::span<const uint8_t>> MemoryView() const override { return bytes_; }

 private:
  std::span<const uint8_t> bytes_;
  int64_t position_ = 0;
};

}  // namespace kx

// Reading the fields of the archive from a stream: each read names its field, so that a short
// or inconsistent archive is reported with the field, the file record and the offset.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

class TStream;

class TFieldReader {
 public:
  explicit TFieldReader(TStream& stream) : stream_(stream) {}

  // The file record that the fields read next belong to; -1 outside the file table.
  void SetFileIndex(int index) { fileIndex_ = index; }
  int FileIndex() const { return fileIndex_; }

  // Each raises EArchiveFormat when the archive ends inside the field.
  uint8_t U8(const char* field);
  uint16_t U16(const char* field);
  int16_t I16(const char* field);
  uint32_t U32(const char* field);
  int32_t I32(const char* field);
  // A 16-bit byte count and the bytes.
  std::string Text(const char* field);
  void Bytes(void* buffer, int32_t count, const char* field);

  // Rejects a count of entries of at least minSize bytes each that cannot fit in the rest of the
  // archive, before anything is allocated for them. offset is where the count was read.
  void CheckCount(int64_t count, int64_t minSize, const char* field, int64_t offset);

  [[noreturn]] void Fail(const char* field, int64_t offset, const std::string& problem) const;

  TStream& Stream() { return stream_; }
  int64_t Position();

 private:
  template <class Read>
  auto Field(const char* field, Read read);

  TStream& stream_;
  int fileIndex_ = -1;
};

}  // namespace kx

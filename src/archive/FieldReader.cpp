// The named field reads of the archive reader.
#include "archive/FieldReader.h"

#include "archive/ArchiveError.h"
#include "base/LittleEndian.h"
#include "base/Stream.h"
#include "base/Text.h"

namespace kx {

namespace {

constexpr const char* kEndsInside = "the archive ends inside this field";

}  // namespace

template <class Read>
auto TFieldReader::Field(const char* field, Read read) {
  const int64_t offset = Position();
  try {
    return read();
  } catch (const EStreamError&) {
    Fail(field, offset, kEndsInside);
  }
}

int64_t TFieldReader::Position() {
  return stream_.Position();
}

uint8_t TFieldReader::U8(const char* field) {
  return Field(field, [this] { return ReadU8(stream_); });
}

uint16_t TFieldReader::U16(const char* field) {
  return Field(field, [this] { return ReadU16(stream_); });
}

int16_t TFieldReader::I16(const char* field) {
  return Field(field, [this] { return ReadI16(stream_); });
}

uint32_t TFieldReader::U32(const char* field) {
  return Field(field, [this] { return ReadU32(stream_); });
}

int32_t TFieldReader::I32(const char* field) {
  return Field(field, [this] { return ReadI32(stream_); });
}

std::string TFieldReader::Text(const char* field) {
  return Field(field, [this] { return ReadLengthPrefixedString(stream_); });
}

void TFieldReader::Bytes(void* buffer, int32_t count, const char* field) {
  Field(field, [&] { stream_.ReadBuffer(buffer, count); });
}

void TFieldReader::CheckCount(int64_t count, int64_t minSize, const char* field, int64_t offset) {
  const int64_t left = stream_.Size() - stream_.Position();
  if (count > 0 && count * minSize > left) {
    Fail(field, offset,
         Format("%lld entries cannot fit in the %lld bytes left", static_cast<long long>(count),
                static_cast<long long>(left)));
  }
}

void TFieldReader::Fail(const char* field, int64_t offset, const std::string& problem) const {
  throw EArchiveFormat(field, fileIndex_, offset, problem);
}

}  // namespace kx

// Exact little-endian and length-prefixed transfers on streams.
#include "base/LittleEndian.h"

#include "base/KxError.h"
#include "base/Stream.h"
#include "base/Text.h"

namespace kx {

uint8_t ReadU8(TStream& stream) {
  uint8_t b;
  stream.ReadBuffer(&b, 1);
  return b;
}
uint16_t ReadU16(TStream& stream) {
  uint8_t b[2];
  stream.ReadBuffer(b, 2);
  return LoadU16(b);
}
int16_t ReadI16(TStream& stream) {
  return static_cast<int16_t>(ReadU16(stream));
}
uint32_t ReadU32(TStream& stream) {
  uint8_t b[4];
  stream.ReadBuffer(b, 4);
  return LoadU32(b);
}
int32_t ReadI32(TStream& stream) {
  return static_cast<int32_t>(ReadU32(stream));
}
void WriteU8(TStream& stream, uint8_t v) {
  stream.WriteBuffer(&v, 1);
}
void WriteU16(TStream& stream, uint16_t v) {
  uint8_t b[2];
  StoreU16(b, v);
  stream.WriteBuffer(b, 2);
}
void WriteU32(TStream& stream, uint32_t v) {
  uint8_t b[4];
  StoreU32(b, v);
  stream.WriteBuffer(b, 4);
}

std::string ReadLengthPrefixedString(TStream& stream) {
  const uint16_t length = ReadU16(stream);
  std::string text(length, '\0');
  stream.ReadBuffer(text.data(), length);
  return text;
}

void WriteLengthPrefixedString(TStream& stream, const std::string& text) {
  constexpr size_t kMaxLength = 0xFFFF;
  if (text.size() > kMaxLength) {
    throw EStreamError(
        Format("A text of %zu bytes is longer than the 65,535 bytes a "
               "length-prefixed string holds",
               text.size()));
  }
  WriteU16(stream, static_cast<uint16_t>(text.size()));
  stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace kx

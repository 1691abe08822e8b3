// The one set of helpers through which integers in files are read and written: little-endian,
// from byte buffers and from streams (exact transfers that raise on a short read or write).
#pragma once

#include <cstdint>
#include <string>

namespace kx {

class TStream;

inline uint16_t LoadU16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t LoadU32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t LoadU64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint64_t>(LoadU32(b)) | (static_cast<uint64_t>(LoadU32(b + 4)) << 32);
}
inline int16_t LoadI16(const void* p) {
  return static_cast<int16_t>(LoadU16(p));
}
inline int32_t LoadI32(const void* p) {
  return static_cast<int32_t>(LoadU32(p));
}

inline void StoreU16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i)
    b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreU64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  StoreU32(b, static_cast<uint32_t>(v));
  StoreU32(b + 4, static_cast<uint32_t>(v >> 32));
}

// Append little-endian integers to a byte string (used by writers that build records in memory).
inline void AppendU8(std::string& out, uint8_t v) {
  out.push_back(static_cast<char>(v));
}
inline void AppendU16(std::string& out, uint16_t v) {
  char b[2];
  StoreU16(b, v);
  out.append(b, 2);
}
inline void AppendU32(std::string& out, uint32_t v) {
  char b[4];
  StoreU32(b, v);
  out.append(b, 4);
}
inline void AppendU64(std::string& out, uint64_t v) {
  char b[8];
  StoreU64(b, v);
  out.append(b, 8);
}

// Exact reads and writes on a stream; a short transfer raises "Stream read error" or
// "Stream write error".
uint8_t ReadU8(TStream& stream);
uint16_t ReadU16(TStream& stream);
int16_t ReadI16(TStream& stream);
uint32_t ReadU32(TStream& stream);
int32_t ReadI32(TStream& stream);
void WriteU8(TStream& stream, uint8_t v);
void WriteU16(TStream& stream, uint16_t v);
void WriteU32(TStream& stream, uint32_t v);
inline void WriteI16(TStream& stream, int16_t v) {
  WriteU16(stream, static_cast<uint16_t>(v));
}
inline void WriteI32(TStream& stream, int32_t v) {
  WriteU32(stream, static_cast<uint32_t>(v));
}

// A text of the stored formats: a 16-bit length and the bytes. Reading raises "Stream read
// error" on a short read; writing raises when the text is longer than 65,535 bytes.
std::string ReadLengthPrefixedString(TStream& stream);
void WriteLengthPrefixedString(TStream& stream, const std::string& text);

}  // namespace kx

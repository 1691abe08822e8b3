// The storage file layout shared by the reader (TqvFileStg) and the writer: header block,
// version-1.1 extra bytes, data area of piped files, scrambled directory of 145-byte entries.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/LittleEndian.h"

namespace kx::stg {

inline constexpr int32_t kHeaderBlockSize = 200;
inline constexpr int32_t kExtraLengthSize = 4;
inline constexpr int32_t kEntrySize = 145;
inline constexpr int32_t kCountSize = 4;

inline constexpr uint16_t kMagic = 0x7777;  // "ww"
inline constexpr uint16_t kVersion10 = 0x0100;
inline constexpr uint16_t kVersion11 = 0x0101;

// Header block offsets.
inline constexpr int kOffMagic = 0;
inline constexpr int kOffBanner = 2;  // length byte + up to 149 characters
inline constexpr int kBannerCapacity = 149;
inline constexpr int kOffUniqueId = 152;  // 16 bytes
inline constexpr int kOffVersion = 168;
inline constexpr int kOffFlags = 170;
inline constexpr int kOffCheckBlock = 172;  // 16 bytes
inline constexpr int kCheckBlockSize = 16;
inline constexpr int kOffEntryCount = 189;  // 16-bit, informational
inline constexpr int kOffDataSize = 192;
inline constexpr int kOffPipeHeaderLength = 196;
inline constexpr int kOffExtraLength = 200;  // version 1.1

// Attribute flags of the header.
inline constexpr uint8_t kProtected = 0x01;
inline constexpr uint8_t kEncrypted = 0x02;
inline constexpr uint8_t kPacked = 0x04;
inline constexpr uint8_t kScrambled = 0x08;
inline constexpr uint8_t kAutoCompact = 0x10;
inline constexpr uint8_t kAllFlags = 0x1F;

// Passwords take part up to this many characters.
inline constexpr size_t kPasswordLength = 16;

// Directory entry offsets.
inline constexpr int kEntName = 0;  // length byte + up to 64 characters
inline constexpr int kMaxNameLength = 64;
inline constexpr int kEntId = 65;
inline constexpr int kEntOffset = 69;
inline constexpr int kEntInfo = 73;  // passed through (writers: the content size)
inline constexpr int kEntStoredSize = 77;
inline constexpr int kEntReserved = 81;  // 16-bit, passed through
inline constexpr int kEntAttributes = 83;
inline constexpr int kEntFirstTime = 85;   // writers: last access time (FILETIME)
inline constexpr int kEntSecondTime = 93;  // writers: creation time
inline constexpr int kEntThirdTime = 101;  // writers: last write time

// Entry attributes.
inline constexpr uint16_t kAttrDeleted = 0x0080;
inline constexpr uint16_t kAttrFile = 0x0200;

// The piped-file flags that the header's attribute flags select.
inline uint8_t PipedFlagsOf(uint8_t flags) {
  uint8_t piped = 0;
  if (flags & kPacked) piped |= 1;
  if (flags & kEncrypted) piped |= 2;
  if (flags & kScrambled) piped |= 4;
  return piped;
}

// One directory entry, kept as its 145 bytes so that every field passes through unchanged.
struct TStgEntry {
  std::array<uint8_t, kEntrySize> bytes{};

  std::string Name() const {
    const int n = bytes[kEntName] > kMaxNameLength ? kMaxNameLength : bytes[kEntName];
    return std::string(reinterpret_cast<const char*>(bytes.data()) + kEntName + 1,
                       static_cast<size_t>(n));
  }
  int32_t Id() const { return LoadI32(bytes.data() + kEntId); }
  int32_t Offset() const { return LoadI32(bytes.data() + kEntOffset); }
  uint32_t Info() const { return LoadU32(bytes.data() + kEntInfo); }
  int32_t StoredSize() const { return LoadI32(bytes.data() + kEntStoredSize); }
  uint16_t Reserved() const { return LoadU16(bytes.data() + kEntReserved); }
  uint16_t Attributes() const { return LoadU16(bytes.data() + kEntAttributes); }
  uint64_t FirstTime() const { return LoadU64(bytes.data() + kEntFirstTime); }
  uint64_t SecondTime() const { return LoadU64(bytes.data() + kEntSecondTime); }
  uint64_t ThirdTime() const { return LoadU64(bytes.data() + kEntThirdTime); }
  bool Deleted() const { return (Attributes() & kAttrDeleted) != 0; }

  void SetName(const std::string& name) {
    const size_t n = name.size() > kMaxNameLength ? kMaxNameLength : name.size();
    bytes[kEntName] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < kMaxNameLength; ++i)
      bytes[kEntName + 1 + i] = i < n ? static_cast<uint8_t>(name[i]) : 0;
  }
  void SetId(int32_t v) { StoreU32(bytes.data() + kEntId, static_cast<uint32_t>(v)); }
  void SetOffset(int32_t v) { StoreU32(bytes.data() + kEntOffset, static_cast<uint32_t>(v)); }
  void SetInfo(uint32_t v) { StoreU32(bytes.data() + kEntInfo, v); }
  void SetStoredSize(int32_t v) {
    StoreU32(bytes.data() + kEntStoredSize, static_cast<uint32_t>(v));
  }
  void SetAttributes(uint16_t v) { StoreU16(bytes.data() + kEntAttributes, v); }
  void SetTimes(uint64_t first, uint64_t second, uint64_t third) {
    StoreU64(bytes.data() + kEntFirstTime, first);
    StoreU64(bytes.data() + kEntSecondTime, second);
    StoreU64(bytes.data() + kEntThirdTime, third);
  }
};

// The header's password check block: the first 16 characters of the password, zero-padded to 16
// bytes, encrypted under themselves (Blowfish CBC, zero chaining vector).
std::array<uint8_t, kCheckBlockSize> MakeCheckBlock(const std::string& password);
bool CheckPassword(const uint8_t* checkBlock, const std::string& password);

// The banner writers put into the header: a version line and one line per attribute flag.
std::string DefaultBanner(uint16_t version, uint8_t flags);

}  // namespace kx::stg

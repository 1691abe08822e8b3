// Reading and building version resources: nested blocks of (length, value length, type, UTF-16
// key, value, children), each aligned to 4 bytes.
#include "platform/pe/VersionInfo.h"

#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Text.h"

namespace kx::pe {

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedInfoSize = 52;
constexpr char kRootKey[] = "VS_VERSION_INFO";

size_t Align4(size_t value) {
  return (value + 3) & ~size_t{3};
}

void AppendWide(std::string& out, const std::string& text) {
  for (char c : text)
    AppendU16(out, static_cast<uint8_t>(c));
  AppendU16(out, 0);
}

void PadTo4(std::string& out) {
  out.resize(Align4(out.size()), '\0');
}

// One block: header, key, value and children; the length excludes the padding after it.
std::string Block(const std::string& key, const std::string& value, uint16_t valueLength, bool text,
                  const std::vector<std::string>& children) {
  std::string out(6, '\0');
  AppendWide(out, key);
  PadTo4(out);
  out += value;
  for (const std::string& child : children) {
    PadTo4(out);
    out += child;
  }
  if (out.size() > 0xFFFF) throw Exception("The version resource is too large");
  StoreU16(&out[0], static_cast<uint16_t>(out.size()));
  StoreU16(&out[2], valueLength);
  StoreU16(&out[4], text ? 1 : 0);
  return out;
}

std::string StringBlock(const std::string& key, const std::string& value) {
  std::string wide;
  AppendWide(wide, value);
  return Block(key, wide, static_cast<uint16_t>(value.size() + 1), true, {});
}

}  // namespace

std::optional<os::FileVersion> ParseFileVersion(std::span<const uint8_t> resource) {
  if (resource.size() < 6) return std::nullopt;
  const size_t length = LoadU16(&resource[0]);
  const size_t valueLength = LoadU16(&resource[2]);
  if (length > resource.size() || length < 6) return std::nullopt;
  // The key, a zero-terminated UTF-16 text, must be "VS_VERSION_INFO".
  size_t position = 6;
  for (const char* key = kRootKey;; ++key) {
    if (position + 2 > length) return std::nullopt;
    const uint16_t unit = LoadU16(&resource[position]);
    position += 2;
    if (unit != static_cast<uint8_t>(*key)) return std::nullopt;
    if (unit == 0) break;
  }
  position = Align4(position);
  if (valueLength < kFixedInfoSize || position + kFixedInfoSize > length) return std::nullopt;
  const uint8_t* fixed = &resource[position];
  if (LoadU32(fixed) != kFixedSignature) return std::nullopt;
  const uint32_t versionMs = LoadU32(fixed + 8);
  const uint32_t versionLs = LoadU32(fixed + 12);
  return os::FileVersion{
      static_cast<uint16_t>(versionMs >> 16), static_cast<uint16_t>(versionMs & 0xFFFF),
      static_cast<uint16_t>(versionLs >> 16), static_cast<uint16_t>(versionLs & 0xFFFF)};
}

std::string BuildVersionResource(const os::FileVersion& version,
                                 const std::vector<std::pair<std::string, std::string>>& strings) {
  const uint32_t versionMs = (uint32_t{version.major} << 16) | version.minor;
  const uint32_t versionLs = (uint32_t{version.release} << 16) | version.build;
  std::string fixed;
  AppendU32(fixed, kFixedSignature);
  AppendU32(fixed, 0x00010000);  // structure version 1.0
  AppendU32(fixed, versionMs);   // file version
  AppendU32(fixed, versionLs);
  AppendU32(fixed, versionMs);  // product version
  AppendU32(fixed, versionLs);
  AppendU32(fixed, 0x3F);  // all flags defined, none set
  AppendU32(fixed, 0);
  AppendU32(fixed, 0x00040004);  // 32-bit Windows NT
  AppendU32(fixed, 2);           // a DLL
  AppendU32(fixed, 0);
  AppendU32(fixed, 0);  // no date
  AppendU32(fixed, 0);

  std::vector<std::string> entries;
  bool hasFileVersion = false;
  for (const auto& [key, value] : strings) {
    hasFileVersion = hasFileVersion || SameText(key, "FileVersion");
    entries.push_back(StringBlock(key, value));
  }
  if (!hasFileVersion) {
    entries.push_back(StringBlock("FileVersion", Format("%u.%u.%u.%u", version.major, version.minor,
                                                        version.release, version.build)));
  }
  const std::string table = Block("040904B0", "", 0, true, entries);
  const std::string stringInfo = Block("StringFileInfo", "", 0, true, {table});
  std::string translation;
  AppendU16(translation, 0x0409);  // U.S. English
  AppendU16(translation, 1200);    // Unicode
  const std::string varInfo =
      Block("VarFileInfo", "", 0, true, {Block("Translation", translation, 4, false, {})});
  return Block(kRootKey, fixed, kFixedInfoSize, false, {stringInfo, varInfo});
}

}  // namespace kx::pe

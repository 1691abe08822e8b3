// Writer and reader of the Shell Link binary file format (.lnk).
#include "platform/posix/ShellLinkFile.h"

#include <cstring>
#include <optional>

#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Text.h"
#include "platform/Files.h"

namespace kx::os::posix {

namespace {

constexpr uint32_t kHeaderSize = 0x4C;
// CLSID 00021401-0000-0000-C000-000000000046 as stored.
constexpr uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Header field offsets.
constexpr size_t kFlagsAt = 0x14;
constexpr size_t kAttributesAt = 0x18;
constexpr size_t kFileSizeAt = 0x34;
constexpr size_t kIconIndexAt = 0x38;
constexpr size_t kShowCommandAt = 0x3C;
constexpr size_t kHotKeyAt = 0x40;

// LinkInfo.
constexpr uint32_t kLinkInfoHeaderSize = 0x1C;
constexpr uint32_t kLinkInfoUnicodeHeaderSize = 0x24;
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr uint32_t kCommonNetworkRelativeLink = 0x2;
constexpr uint32_t kVolumeIdHeaderSize = 0x10;
constexpr uint32_t kDriveFixed = 3;

void AppendCountedString(std::string& out, const std::string& text) {
  if (text.size() > kMaxLinkString) {
    throw Exception(Format("Shell link text too long (%zu bytes)", text.size()));
  }
  AppendU16(out, static_cast<uint16_t>(text.size()));
  out += text;
}

// The LinkInfo structure for a local target: a fixed-drive VolumeID without label, the whole
// path as LocalBasePath and an empty CommonPathSuffix.
std::string EncodeLinkInfo(const std::string& target) {
  const uint32_t volumeIdSize = kVolumeIdHeaderSize + 1;  // + empty label
  const uint32_t basePathAt = kLinkInfoHeaderSize + volumeIdSize;
  const uint32_t suffixAt = basePathAt + static_cast<uint32_t>(target.size()) + 1;
  const uint32_t size = suffixAt + 1;
  std::string out;
  AppendU32(out, size);
  AppendU32(out, kLinkInfoHeaderSize);
  AppendU32(out, kVolumeIdAndLocalBasePath);
  AppendU32(out, kLinkInfoHeaderSize);  // VolumeID right behind the header
  AppendU32(out, basePathAt);
  AppendU32(out, 0);  // no CommonNetworkRelativeLink
  AppendU32(out, suffixAt);
  AppendU32(out, volumeIdSize);
  AppendU32(out, kDriveFixed);
  AppendU32(out, 0);                    // drive serial number
  AppendU32(out, kVolumeIdHeaderSize);  // label offset: ANSI label follows
  out.push_back('\0');
  out += target;
  out.push_back('\0');
  out.push_back('\0');  // empty CommonPathSuffix
  return out;
}

// Bounds-checked reading of the file's bytes; every fault names its offset.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  [[noreturn]] void Fail(const char* what, size_t at) const {
    throw Exception(Format("Invalid shell link: %s at offset %zu", what, at));
  }

  void Need(size_t at, size_t count, const char* what) const {
    if (at > bytes_.size() || count > bytes_.size() - at) Fail(what, at);
  }
  uint16_t U16(size_t at, const char* what) const {
    Need(at, 2, what);
    return LoadU16(bytes_.data() + at);
  }
  uint32_t U32(size_t at, const char* what) const {
    Need(at, 4, what);
    return LoadU32(bytes_.data() + at);
  }

  // A NUL-terminated ANSI text starting at at, ending before end.
  std::string Ansi(size_t at, size_t end, const char* what) const {
    if (at >= end) Fail(what, at);
    const size_t nul = bytes_.substr(0, end).find('\0', at);
    if (nul == std::string_view::npos) Fail(what, at);
    return std::string(bytes_.substr(at, nul - at));
  }

  // A NUL-terminated UTF-16LE text starting at at, ending before end.
  std::string Unicode(size_t at, size_t end, const char* what) const {
    std::string out;
    bool afterHigh = false;
    for (size_t p = at;; p += 2) {
      if (p + 2 > end) Fail(what, at);
      const uint16_t unit = LoadU16(bytes_.data() + p);
      if (unit == 0) return out;
      AppendUnit(out, unit, afterHigh);
    }
  }

  // count UTF-16LE code units.
  std::string UnicodeCounted(size_t at, size_t count, const char* what) const {
    Need(at, count * 2, what);
    std::string out;
    bool afterHigh = false;
    for (size_t i = 0; i < count; ++i)
      AppendUnit(out, LoadU16(bytes_.data() + at + 2 * i), afterHigh);
    return out;
  }

  std::string_view Bytes(size_t at, size_t count, const char* what) const {
    Need(at, count, what);
    return bytes_.substr(at, count);
  }

 private:
  // Latin-1 characters map to one byte; any other character becomes "?" (a surrogate pair once).
  static void AppendUnit(std::string& out, uint16_t unit, bool& afterHigh) {
    const bool secondHalf = afterHigh && unit >= 0xDC00 && unit <= 0xDFFF;
    afterHigh = unit >= 0xD800 && unit <= 0xDBFF;
    if (!secondHalf) out.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
  }

  std::string_view bytes_;
};

struct StringField {
  uint32_t flag;
  std::string ShellLinkData::*field;
  const char* what;
};

// StringData in the order the format stores it.
constexpr StringField kStringFields[] = {
    {LinkFlag::HasName, &ShellLinkData::description, "description"},
    {LinkFlag::HasRelativePath, &ShellLinkData::relativePath, "relative path"},
    {LinkFlag::HasWorkingDir, &ShellLinkData::workingDirectory, "working directory"},
    {LinkFlag::HasArguments, &ShellLinkData::arguments, "arguments"},
    {LinkFlag::HasIconLocation, &ShellLinkData::iconPath, "icon location"},
};

void DecodeLinkInfo(const Reader& in, size_t at, ShellLinkData& link) {
  const uint32_t size = in.U32(at, "truncated LinkInfo");
  if (size < kLinkInfoHeaderSize) in.Fail("LinkInfo too small", at);
  in.Need(at, size, "truncated LinkInfo");
  const size_t end = at + size;
  const uint32_t headerSize = in.U32(at + 4, "truncated LinkInfo");
  if (headerSize < kLinkInfoHeaderSize || headerSize > size) in.Fail("bad LinkInfo header", at);
  const uint32_t flags = in.U32(at + 8, "truncated LinkInfo");
  const uint32_t volumeIdAt = in.U32(at + 12, "truncated LinkInfo");
  const uint32_t basePathAt = in.U32(at + 16, "truncated LinkInfo");
  const uint32_t networkAt = in.U32(at + 20, "truncated LinkInfo");
  const uint32_t suffixAt = in.U32(at + 24, "truncated LinkInfo");
  uint32_t basePathUnicodeAt = 0;
  uint32_t suffixUnicodeAt = 0;
  if (headerSize >= kLinkInfoUnicodeHeaderSize) {
    basePathUnicodeAt = in.U32(at + 28, "truncated LinkInfo");
    suffixUnicodeAt = in.U32(at + 32, "truncated LinkInfo");
  }

  std::string base;
  if (flags & kVolumeIdAndLocalBasePath) {
    if (volumeIdAt >= size) in.Fail("bad VolumeID", at + volumeIdAt);
    const uint32_t volumeIdSize = in.U32(at + volumeIdAt, "bad VolumeID");
    if (volumeIdSize < kVolumeIdHeaderSize || volumeIdSize > size - volumeIdAt) {
      in.Fail("bad VolumeID", at + volumeIdAt);
    }
    base = basePathUnicodeAt != 0 ? in.Unicode(at + basePathUnicodeAt, end, "bad LocalBasePath")
                                  : in.Ansi(at + basePathAt, end, "bad LocalBasePath");
  } else if (flags & kCommonNetworkRelativeLink) {
    // CommonNetworkRelativeLink: size, flags, NetNameOffset, DeviceNameOffset, provider type.
    const size_t link = at + networkAt;
    if (networkAt >= size) in.Fail("bad CommonNetworkRelativeLink", link);
    const uint32_t netNameAt = in.U32(link + 8, "bad CommonNetworkRelativeLink");
    base = in.Ansi(link + netNameAt, end, "bad NetName");
    if (!base.empty() && base.back() != '\\') base += '\\';
  }
  if (flags & (kVolumeIdAndLocalBasePath | kCommonNetworkRelativeLink)) {
    const std::string suffix = suffixUnicodeAt != 0
                                   ? in.Unicode(at + suffixUnicodeAt, end, "bad CommonPathSuffix")
                                   : in.Ansi(at + suffixAt, end, "bad CommonPathSuffix");
    if (!suffix.empty() && (flags & kCommonNetworkRelativeLink) == 0 && !base.empty() &&
        base.back() != '\\') {
      base += '\\';
    }
    link.targetPath = base + suffix;
  }
}

}  // namespace

std::string EncodeShellLink(const ShellLinkData& link) {
  uint32_t flags = 0;
  if (!link.targetPath.empty()) flags |= LinkFlag::HasLinkInfo;
  for (const StringField& f : kStringFields) {
    if (!(link.*f.field).empty()) flags |= f.flag;
  }

  std::string out;
  AppendU32(out, kHeaderSize);
  out.append(reinterpret_cast<const char*>(kLinkClsid), sizeof kLinkClsid);
  AppendU32(out, flags);
  AppendU32(out, link.fileAttributes);
  AppendU64(out, 0);  // creation time
  AppendU64(out, 0);  // access time
  AppendU64(out, 0);  // write time
  AppendU32(out, link.fileSize);
  AppendU32(out, static_cast<uint32_t>(link.iconIndex));
  AppendU32(out, link.showCommand);
  AppendU16(out, link.hotKey);
  AppendU16(out, 0);
  AppendU32(out, 0);
  AppendU32(out, 0);

  if (flags & LinkFlag::HasLinkInfo) out += EncodeLinkInfo(link.targetPath);
  for (const StringField& f : kStringFields) {
    if (flags & f.flag) AppendCountedString(out, link.*f.field);
  }
  AppendU32(out, 0);  // terminal block of the extra data
  return out;
}

ShellLinkData DecodeShellLink(std::string_view bytes) {
  const Reader in(bytes);
  if (in.U32(0, "truncated header") != kHeaderSize) in.Fail("bad header size", 0);
  if (std::memcmp(in.Bytes(4, 16, "truncated header").data(), kLinkClsid, 16) != 0) {
    in.Fail("bad class identifier", 4);
  }
  in.Need(0, kHeaderSize, "truncated header");

  ShellLinkData link;
  const uint32_t flags = in.U32(kFlagsAt, "truncated header");
  link.fileAttributes = in.U32(kAttributesAt, "truncated header");
  link.fileSize = in.U32(kFileSizeAt, "truncated header");
  link.iconIndex = static_cast<int32_t>(in.U32(kIconIndexAt, "truncated header"));
  link.showCommand = in.U32(kShowCommandAt, "truncated header");
  link.hotKey = in.U16(kHotKeyAt, "truncated header");

  size_t at = kHeaderSize;
  if (flags & LinkFlag::HasLinkTargetIdList) {
    const uint16_t size = in.U16(at, "truncated LinkTargetIDList");
    in.Need(at + 2, size, "truncated LinkTargetIDList");
    at += 2 + size;
  }
  if (flags & LinkFlag::HasLinkInfo) {
    DecodeLinkInfo(in, at, link);
    at += in.U32(at, "truncated LinkInfo");
  }
  for (const StringField& f : kStringFields) {
    if ((flags & f.flag) == 0) continue;
    const uint16_t count = in.U16(at, f.what);
    if (flags & LinkFlag::IsUnicode) {
      link.*f.field = in.UnicodeCounted(at + 2, count, f.what);
      at += 2 + 2 * static_cast<size_t>(count);
    } else {
      link.*f.field = std::string(in.Bytes(at + 2, count, f.what));
      at += 2 + static_cast<size_t>(count);
    }
  }
  return link;
}

ShellLinkData ReadShellLinkFile(const std::string& path) {
  std::optional<File> file = File::Open(path, FileMode::OpenRead);
  if (!file) throw Exception(Format("Cannot open file %s", path.c_str()));
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const int32_t n = file->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  try {
    return DecodeShellLink(bytes);
  } catch (const Exception& e) {
    throw Exception(Format("%s: %s", path.c_str(), e.what()));
  }
}

}  // namespace kx::os::posix

// The Shell Link binary file format (.lnk): one writer and one reader sharing their constants,
// used by the shell link object of the Linux build, by kxtool and by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::os::posix {

// The fields of a link as the shell link object holds them. Texts are ANSI bytes.
struct ShellLinkData {
  std::string targetPath;  // Windows path of the target (LinkInfo LocalBasePath + suffix)
  std::string arguments;
  std::string workingDirectory;
  std::string description;
  std::string iconPath;
  std::string relativePath;
  int32_t iconIndex = 0;
  uint16_t hotKey = 0;
  uint32_t showCommand = 1;  // SW_SHOWNORMAL
  // Of the target, when it was known at save time.
  uint32_t fileAttributes = 0;
  uint32_t fileSize = 0;
};

namespace LinkFlag {
constexpr uint32_t HasLinkTargetIdList = 0x1;
constexpr uint32_t HasLinkInfo = 0x2;
constexpr uint32_t HasName = 0x4;
constexpr uint32_t HasRelativePath = 0x8;
constexpr uint32_t HasWorkingDir = 0x10;
constexpr uint32_t HasArguments = 0x20;
constexpr uint32_t HasIconLocation = 0x40;
constexpr uint32_t IsUnicode = 0x80;
}  // namespace LinkFlag

// The longest text a counted string of the format can hold.
constexpr size_t kMaxLinkString = 0xFFFF;

// The bytes of a link file: header, LinkInfo with the target as local base path (when there is a
// target), the string data in ANSI and the terminal block. Raises Exception for a text longer than
// kMaxLinkString.
std::string EncodeShellLink(const ShellLinkData& link);

// Parses a link file. Accepts ANSI and Unicode strings (Unicode characters above U+00FF become
// "?"), skips the target ID list and the extra data blocks. Raises Exception("Invalid shell
// link: ...") naming the offset of the first fault.
ShellLinkData DecodeShellLink(std::string_view bytes);

// Reads and parses the link file at a Windows path of the prefix. Raises Exception when the file
// cannot be read or is not a valid link.
ShellLinkData ReadShellLinkFile(const std::string& path);

}  // namespace kx::os::posix

// Setup INF actions: registry entries, shell links in the special folders, server registration,
// file attributes and deletions, each recorded for the uninstaller when a recorder is set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/IniText.h"
#include "base/StringList.h"
#include "platform/Registry.h"

namespace kx {

class TUninstallINF;

// One shell link as the link object receives it.
struct TShellLinkInfo {
  std::string TargetPath;
  std::string Arguments;
  std::string WorkingDirectory;
  std::string Description;
  std::string IconPath;
  int32_t IconIndex = 0;
  uint16_t HotKey = 0;
};

// What a registry line asks for: "-(uk)" / "-(uv)" write and record the key / value for
// uninstall, "-(dk)" / "-(dv)" delete the key / value; no marker is a plain write.
enum class RegLineMarker { None, UninstallKey, UninstallValue, DeleteKey, DeleteValue };
// "HEX:" binary data, "DWORD:" 32-bit number, otherwise a string.
enum class RegLineType { String, Binary, Number };

struct TRegistryLine {
  RegLineMarker Marker = RegLineMarker::None;
  RegLineType Type = RegLineType::String;
  std::string KeyPath;    // relative to the section's root, trimmed
  std::string ValueName;  // trimmed; empty for the key's default value
  std::string Data;       // trimmed, without the type prefix
};

// [marker] key path [":" value name] "=" [HEX: | DWORD:] data. Nothing when the line is empty or
// lacks the "=" it needs (problem, when given, then says so). The first ":" of the whole line
// ends the key path, so a line without value name whose data holds a ":" fails; write it as
// "key:=data".
std::optional<TRegistryLine> ParseRegistryLine(const std::string& line,
                                               std::string* problem = nullptr);
// Why the data of a parsed line cannot be written: a "HEX:" item that is no hexadecimal number,
// more "HEX:" items than the buffer holds, a "DWORD:" value that is no number. Empty when it can.
std::string RegistryDataProblem(const TRegistryLine& line);

// One line of a setup INF that the setup does not carry out as written.
using TInfProblem = ini::Problem;
// "setup INF line 3 [HKEY_LOCAL_MACHINE] "Software\Trap=C:\Trap": <problem>"
std::string DescribeInfProblem(const TInfProblem& problem);

// Checks the text of a setup INF with the readers and line parsers the setup uses, in file
// order: sections the setup never reads, registry lines that do not parse or whose data does not
// fit their type, links without a target, values longer than the setup reads, and lines it never
// carries out (an empty value, a key repeated in its section).
std::vector<TInfProblem> CheckSetupInf(std::string_view text);

// Reading a setup INF through the profile API: the key list of a section fits 8,192 bytes and
// each value 1,024 bytes; longer lists and values are cut.
inline constexpr size_t kInfKeyListBufferSize = 8192;
inline constexpr size_t kInfValueBufferSize = 1024;

// The section's keys in file order, as the profile API lists them (a repeated key repeats); a
// key that the list buffer cut is left out.
TStringList ReadInfSectionKeys(const std::string& file, const std::string& section);
// The section as "key=value" pairs in file order: a key that occurs twice keeps the value of its
// first occurrence, and keys with empty values are dropped.
TStringList ReadInfSectionPairs(const std::string& file, const std::string& section);

// Runs the sections of a setup INF in a fixed order: the three registry sections, the four link
// sections, "Register ActiveX", "File Attributes" and "Delete Files". The first section that
// fails ends the run with false. A missing file runs nothing and gives true. Registry writes that
// fail and numbers that cannot be read raise.
class TSetupInfFile {
 public:
  static constexpr size_t kBinaryBufferSize = 2052;

  // Receives what the INF creates, for the uninstaller; not owned.
  TUninstallINF* Recorder = nullptr;

  bool Execute(const std::string& path);

  // Why the last Execute gave false or raised a registry line's error: the section, the line with
  // its number in the file, and what was wrong. No problem when it did not fail.
  TInfProblem Failure;
  std::string FailureText() const { return DescribeInfProblem(Failure); }

  // Section steps of Execute, on the INF file. True when every line succeeded.
  // A registry section ("HKEY_LOCAL_MACHINE", ...) on its root key. A line that does not parse,
  // or a "HEX:" value with more items than kBinaryBufferSize, ends it with false; raises
  // "Failed to set data for '%s'" and "'%s' is not a valid integer value".
  bool ProcessRegistrySection(const std::string& file, const std::string& section,
                              os::RootKey root);
  // One line of a registry section as the section reader rebuilds it (key "=" value), on root;
  // section is the root's name used in the records. False and nothing done when the line does
  // not parse or a "HEX:" value has more items than kBinaryBufferSize.
  bool ProcessRegistryLine(const std::string& section, os::RootKey root, const std::string& line);
  // A link section ("ShellLinks.Desktop", ...) into the special folder csidl.
  bool ProcessShellLinkSection(const std::string& file, const std::string& section, int csidl);
  // "Register ActiveX": each key a server path, its value 0 to unregister, anything else (or
  // nothing) to register.
  bool ProcessServerSection(const std::string& file);
  // "File Attributes": adds the attributes named by the letters a, h, s and r; always true.
  bool ProcessAttributeSection(const std::string& file);
  // "Delete Files": deletes each file named by a key; always true.
  bool ProcessDeleteSection(const std::string& file);

  // With a recorder: records root\keyPath and each missing ancestor, deepest first, up to the
  // first key that exists.
  void RecordNewKeys(os::RootKey root, const std::string& keyPath);

  // Loads the server (folder macros expanded) and calls "DllRegisterServer" or
  // "DllUnregisterServer"; true when it returned 0.
  static bool RegisterServer(const std::string& path, bool doRegister);
  // As RegisterServer; why it failed (empty when it succeeded).
  static std::string RegisterServerProblem(const std::string& path, bool doRegister);

 private:
  // Reads the "HEX:" items of data into BinaryBuffer: the byte count, or nothing when there are
  // more items than the buffer holds. Raises for an item that is not a hexadecimal number.
  std::optional<size_t> FillBinaryBuffer(const std::string& data);
  // Records in Failure that the line (key=value as the section reader gave it) of section failed
  // with problem, finding the line in file; returns false.
  bool Fail(const std::string& file, const std::string& section, const std::string& pair,
            const std::string& problem);

  std::array<uint8_t, kBinaryBufferSize> BinaryBuffer{};
  std::string lineProblem_;  // why ProcessRegistryLine gave false
};

}  // namespace kx

// The uninstall record: what a setup put on the system, written as an uninstall INF for the
// separate uninstaller together with the product's entry under the system's Uninstall key; and
// the uninstaller's reader of that file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/KxError.h"
#include "base/StringList.h"

namespace kx {

// The uninstaller, expanded when the entries are written.
inline constexpr const char* kUninstallerPath = "<CommonFilesDir>\\Ardevo Systems\\riVadivu.exe";
// Under HKEY_LOCAL_MACHINE.
inline constexpr const char* kUninstallKeyPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr const char* kUninstallIconsKeyPath = "Software\\Ardevo Systems\\Uninstall Icons";
// The uninstaller's switch for a run without questions.
inline constexpr const char* kSilentSwitch = "/silent";

// Sections of the uninstall INF.
inline constexpr const char* kFilesSection = "Files";
inline constexpr const char* kFoldersSection = "Folders";
inline constexpr const char* kGeneralSection = "General";
inline constexpr const char* kRegistrySection = "Registry";
inline constexpr const char* kUninstallKeySection = "UninstallKey";
// The value of a "Registry" or "UninstallKey" line that stands for the whole key.
inline constexpr const char* kWholeKey = "*";

class TUninstallINF {
 public:
  std::string ProgramName;                // the Uninstall subkey and "DisplayName"
  std::string AfterUninstall;             // run by the uninstaller when it has finished
  std::string AfterUninstallParamString;  // its parameters
  // "HKEY_LOCAL_MACHINE\" + the Uninstall key path; empty until RegisterUninstall wrote it.
  std::string UninstallKey;
  std::string IconValue;  // data of the product's value under the "Uninstall Icons" key

  TStringList FileList;           // full paths of files to remove
  TStringList FolderList;         // folders the setup created, parents before children
  TStringList RegistryKeyList;    // "root\key path" of keys the setup created
  TStringList RegistryValueList;  // "root\key path=value name" of values to remove

  // Writes "DisplayName", "UninstallString" and "SilentUninstall" under the product's Uninstall
  // key and the icon value, and sets UninstallKey. Nothing at all when ProgramName is empty.
  // Raises "Failed to set data for '%s'" when a write fails.
  void RegisterUninstall(const std::string& infPath);

  // RegisterUninstall, then the uninstall INF: "Files" and "Folders" (rewritten as text, only
  // when there is something to write), "General", "Registry" and "UninstallKey" (through the
  // profile API, key by key). Raises "Failed to set data for '%s'", "Cannot create file %s" or
  // "Unable to write to %s"; what was written before stays.
  void SaveUninstallInfo(const std::string& infPath);

  // The command registered for an installed product: its "SilentUninstall" string, else its
  // "UninstallString", else empty. Raises nothing for missing keys or values.
  static std::string GetUninstallCommand(const std::string& productName);
};

// True when path names the shared uninstaller, kUninstallerPath expanded (without regard to
// case).
bool IsUninstallerPath(const std::string& path);
// True when the copy of the uninstaller at installed is newer than the one at candidate, by the
// file versions of their version resources; a copy without one counts as the oldest. A setup
// never replaces a newer copy by an older one.
bool IsNewerCopy(const std::string& installed, const std::string& candidate);

// What an uninstall INF names, as the uninstaller reads it. Paths and keys are as recorded.
struct TUninstallInfo {
  std::string ProgramName;
  std::string AfterUninstall;
  std::string AfterUninstallParamString;
  std::vector<std::string> Files;    // in recorded order
  std::vector<std::string> Folders;  // in recorded order, parents before children
  struct RegistryEntry {
    std::string key;        // root name + "\" + key path
    std::string valueName;  // the value to remove (empty: the default value)
    bool wholeKey = false;  // "*": the key with everything below it
  };
  std::vector<RegistryEntry> Registry;
  std::vector<std::string> UninstallKeys;  // root name + "\" + key path of the Uninstall entry
};

// An uninstall INF that is damaged or incomplete; the message says what is wrong and where.
class EUninstallInfoError : public Exception {
 public:
  using Exception::Exception;
};

// The uninstall INF files are never larger than this.
inline constexpr size_t kMaxUninstallInfoSize = 64u << 20;

// Reads the bytes of an uninstall INF the way the profile API reads what SaveUninstallInfo wrote
// (section and key names without regard to case, blanks trimmed, comment lines skipped, the first
// line of a key wins; "Files" and "Folders" as plain lines). Any sign that the file is not whole
// raises EUninstallInfoError, so that nothing is removed on the strength of part of it: bytes
// that are no text, a last line without its line break, a line outside a section or without
// "=" where one belongs, no "ProgramName" in "General", no "UninstallKey" line for a named
// product, an "UninstallKey" line whose value is not "*".
TUninstallInfo ParseUninstallInfo(std::string_view text);

}  // namespace kx

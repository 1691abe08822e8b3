// The uninstall record: what a setup put on the system, written as an uninstall INF for the
// separate uninstaller together with the product's entry under the system's Uninstall key.
#pragma once

#include <string>

#include "base/StringList.h"

namespace kx {

// The uninstaller, expanded when the entries are written.
inline constexpr const char* kUninstallerPath = "<CommonFilesDir>\\Ardevo Systems\\riVadivu.exe";
// Under HKEY_LOCAL_MACHINE.
inline constexpr const char* kUninstallKeyPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr const char* kUninstallIconsKeyPath = "Software\\Ardevo Systems\\Uninstall Icons";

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

}  // namespace kx

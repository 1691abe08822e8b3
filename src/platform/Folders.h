// The system's folders: Windows, system and temporary folders, the running program's file and
// the shell's special folders.
#pragma once

#include <optional>
#include <string>

namespace kx::os {

std::string GetWindowsDirectory();
std::string GetSystemDirectory();
// GetTempPathA: ends with a backslash.
std::string GetTempPath();
// Full path of the running program's own file.
std::string GetModuleFileName();

namespace Csidl {
constexpr int Desktop = 0;
constexpr int Programs = 2;
constexpr int SendTo = 9;
constexpr int StartMenu = 11;
}  // namespace Csidl

// SHGetSpecialFolderLocation + SHGetPathFromIDListA: nothing when the folder cannot be resolved.
std::optional<std::string> GetSpecialFolder(int csidl);

}  // namespace kx::os

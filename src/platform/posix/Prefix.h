// The Windows-style world on Linux: the prefix folder, its drives and the mapping between
// Windows paths and host paths.
#pragma once

#include <string>

namespace kx::os::posix {

// $KX_PREFIX, or ~/.kxsetup; an absolute host path without a trailing slash.
std::string PrefixRoot();

// Creates and seeds the prefix's folders when they are missing (safe to call repeatedly).
void EnsurePrefix();

// Maps a Windows path to a host path:
// - "X:\a\b" (or with "/") -> <prefix>/drive_x/a/b; each existing component is matched without
//   regard to case, the way Windows finds it;
// - "\a\b" -> the same on the drive of the current folder;
// - a path that starts with "/" is already a host path and is returned as it is;
// - a relative path is resolved against the host's current folder.
std::string ToHostPath(const std::string& windowsPath);

// Maps a host path back: inside <prefix>/drive_x to "X:\...", anything else to "Z:\..." (drive Z
// is the host's root, as the prefix's drive_z link says).
std::string ToWindowsPath(const std::string& hostPath);

// The file that stands for the running program's own file (GetModuleFileName, "<ThisDir>"):
// /proc/self/exe unless set. kxsetup sets it to the setup module it runs.
std::string ProgramImage();
void SetProgramImage(const std::string& hostPath);

// The prefix's registry database.
std::string RegistryDatabasePath();

// Windows folders of a prefix, as Windows paths.
inline constexpr const char* kWindowsDir = "C:\\Windows";
inline constexpr const char* kSystemDir = "C:\\Windows\\System32";
inline constexpr const char* kTempDir = "C:\\Windows\\Temp\\";
inline constexpr const char* kProgramFilesDir = "C:\\Program Files";
inline constexpr const char* kCommonFilesDir = "C:\\Program Files\\Common Files";
inline constexpr const char* kProfileDir = "C:\\Users\\User";
inline constexpr const char* kDesktopDir = "C:\\Users\\User\\Desktop";
inline constexpr const char* kStartMenuDir = "C:\\Users\\User\\Start Menu";
inline constexpr const char* kProgramsDir = "C:\\Users\\User\\Start Menu\\Programs";
inline constexpr const char* kSendToDir = "C:\\Users\\User\\SendTo";

}  // namespace kx::os::posix

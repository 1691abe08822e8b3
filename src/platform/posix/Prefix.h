// The Windows-style world on Linux: the prefix folder, its drives and the mapping between
// Windows paths and host paths. The prefix is a boundary: a Windows path reaches only the drive
// folders of the prefix, the setup module's folder (read-only) and, when the user asks for it,
// the host's root.
#pragma once

#include <optional>
#include <string>

namespace kx::os::posix {

// $KX_PREFIX, or ~/.kxsetup; an absolute host path without a trailing slash.
std::string PrefixRoot();

// Creates and seeds the prefix's folders when they are missing (safe to call repeatedly).
void EnsurePrefix();

enum class Access { Read, Write };

// Maps a Windows path to a host path, or nothing when the path does not name a place a setup may
// reach (the "path not found" of Windows):
// - "X:\a\b" (or with "/") -> <prefix>/drive_x/a/b when that drive folder exists; each existing
//   component is matched without regard to case, the way Windows finds it; ".." stops at the
//   drive's root;
// - the letter of KX_HOST_DRIVE -> the host's root; the setup module's drive -> its folder, for
//   Access::Read only;
// - "\a\b" -> the same on the current drive; "a\b" and "X:a" -> below the current folder;
// - UNC ("\\server\share"), device ("\\.\x", "\\?\x") and Linux ("/a/b") paths, and names with
//   characters Windows does not allow, are invalid.
// In a process that accepts host paths (AcceptHostPaths), "/a/b" and relative paths are host
// paths instead and are returned as given (a relative one below the host's current folder).
std::optional<std::string> MapPath(const std::string& windowsPath, Access access = Access::Read);

// MapPath for a path that must map (the prefix's own folders, tests); raises otherwise.
std::string ToHostPath(const std::string& windowsPath);

// Maps a host path back: inside <prefix>/drive_x to "X:\...", inside the setup module's folder
// to its drive, anything else to the host drive when there is one; nothing otherwise.
std::optional<std::string> ToWindowsPath(const std::string& hostPath);

// True when the Windows path lies on one of the prefix's own drive folders (not on the setup
// module's drive nor on the host drive).
bool OnPrefixDrive(const std::string& windowsPath);

// The current drive and folder of the Windows world: the host's current folder when it lies on a
// drive folder of the prefix or on the host drive, else "C:\".
std::string CurrentFolder();

// Lets this process name host files by their host paths ("/a/b", "a/b"), as the tools do for the
// files their user gives them. A setup never does.
void AcceptHostPaths(bool accept);
bool HostPathsAccepted();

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

// The prefix folder, its drives and the mapping between Windows paths and host paths.
#include "platform/posix/Prefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/KxError.h"
#include "base/Text.h"
#include "platform/posix/NameCache.h"

namespace kx::os::posix {

namespace {

std::atomic<bool> hostPathsAccepted{false};

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string HostCurrentDir() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

// An absolute host path without "." and ".." parts and without a trailing slash.
std::string NormalHostPath(const std::string& hostPath) {
  std::filesystem::path path(hostPath);
  if (path.is_relative()) path = std::filesystem::path(HostCurrentDir()) / path;
  return StripTrailingSlashes(path.lexically_normal().string());
}

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char UpperLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Characters Windows does not allow in a name: control characters, wildcards, quotes, pipes,
// angle brackets, and a colon anywhere but after the drive letter.
bool HasInvalidCharacter(const std::string& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 32) return true;
    switch (c) {
      case '<':
      case '>':
      case '"':
      case '|':
      case '*':
      case '?':
        return true;
      case ':':
        if (i != 1) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// Splits at "\" and "/", dropping empty parts and ".".
std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (IsSeparator(c)) {
      if (!current.empty() && current != ".") parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty() && current != ".") parts.push_back(current);
  return parts;
}

bool Exists(const std::string& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0;
}

bool IsFolder(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends components to base, matching each existing one without regard to case. ".." steps up
// but never above base.
std::string Resolve(const std::string& base, const std::vector<std::string>& parts) {
  std::vector<std::string> resolved;
  bool exact = true;  // false once a component did not exist: the rest is taken as written
  for (const std::string& part : parts) {
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    std::string folder = base == "/" ? std::string() : base;
    for (const std::string& r : resolved)
      folder += "/" + r;
    if (folder.empty()) folder = "/";
    if (exact) {
      std::string match = FindEntry(folder, part);
      if (!match.empty()) {
        resolved.push_back(std::move(match));
        continue;
      }
      exact = false;
    }
    resolved.push_back(part);
  }
  std::string result = base == "/" ? std::string() : base;
  for (const std::string& r : resolved)
    result += "/" + r;
  return result.empty() ? "/" : result;
}

void MakeFolder(const std::string& hostPath) {
  std::string partial;
  for (const std::string& part : SplitComponents(hostPath)) {
    partial += "/" + part;
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      throw Exception(Format("Cannot create the prefix folder %s", partial.c_str()));
    }
  }
}

// The folder of the prefix's drive x ("<prefix>/drive_x"), whether it exists or not.
std::string DriveFolder(const std::string& root, char letter) {
  return root + "/drive_" + LowerChar(letter);
}

// The letter of KX_HOST_DRIVE ("Z" or "Z:"; any letter but C), if set.
std::optional<char> HostDriveLetter() {
  const char* env = std::getenv("KX_HOST_DRIVE");
  if (env == nullptr) return std::nullopt;
  const std::string value = env;
  if (value.empty() || value.size() > 2 || !IsDriveLetter(value[0])) return std::nullopt;
  if (value.size() == 2 && value[1] != ':') return std::nullopt;
  const char letter = UpperLetter(value[0]);
  if (letter == 'C') return std::nullopt;
  return letter;
}

// "X:\rest" for a host path below folder (both normal), else nothing.
std::optional<std::string> BelowFolder(const std::string& path, const std::string& folder,
                                       char letter) {
  std::string rest;
  if (folder == "/") {
    rest = path;
  } else if (path == folder) {
    rest = "";
  } else if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
             path[folder.size()] == '/') {
    rest = path.substr(folder.size());
  } else {
    return std::nullopt;
  }
  std::string result(1, letter);
  result += ":\\";
  bool first = true;
  for (const std::string& part : SplitComponents(rest)) {
    if (!first) result += "\\";
    result += part;
    first = false;
  }
  return result;
}

// A path on one of the prefix's drive folders, as "X:\...".
std::optional<std::string> OnPrefixDrives(const std::string& root, const std::string& path) {
  const std::string stem = root + "/drive_";
  if (path.size() <= stem.size() || path.compare(0, stem.size(), stem) != 0) return std::nullopt;
  const char letter = path[stem.size()];
  if (!IsDriveLetter(letter)) return std::nullopt;
  return BelowFolder(path, stem + letter, UpperLetter(letter));
}

// The drive that shows the setup module's folder, read-only: the first letter from D on that is
// neither a drive folder of the prefix nor the host drive. None when the module lies on a drive
// of the prefix already.
struct ModuleDrive {
  char letter = 0;
  std::string folder;
};

std::optional<ModuleDrive> FindModuleDrive(const std::string& root) {
  const std::string image = ProgramImage();
  if (image.empty() || image.front() != '/') return std::nullopt;
  const std::string folder = NormalHostPath(std::filesystem::path(image).parent_path().string());
  if (OnPrefixDrives(root, folder)) return std::nullopt;
  const std::optional<char> host = HostDriveLetter();
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    if (host && *host == letter) continue;
    if (Exists(DriveFolder(root, letter))) continue;
    return ModuleDrive{letter, folder};
  }
  return std::nullopt;
}

// The host folder of a drive for the given access; nothing for a drive that does not exist.
std::optional<std::string> DriveRoot(const std::string& root, char letter, Access access) {
  letter = UpperLetter(letter);
  if (const std::optional<char> host = HostDriveLetter(); host && *host == letter) {
    return std::string("/");
  }
  const std::string folder = DriveFolder(root, letter);
  if (IsFolder(folder)) return folder;
  if (const std::optional<ModuleDrive> module = FindModuleDrive(root);
      module && module->letter == letter) {
    if (access == Access::Write) return std::nullopt;
    return module->folder;
  }
  return std::nullopt;
}

// A Windows path made absolute ("X:\..."); nothing for the forms a setup may not use.
std::optional<std::string> AbsoluteWindowsPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (IsSeparator(path[0])) {
    // "\\server\share", "\\.\device" and "\\?\path" reach beyond the drives; "/a/b" is a host
    // path.
    if (path[0] == '/' || (path.size() > 1 && IsSeparator(path[1]))) return std::nullopt;
    return CurrentFolder().substr(0, 2) + path;
  }
  if (path.size() >= 2 && path[1] == ':') {
    if (!IsDriveLetter(path[0])) return std::nullopt;
    if (path.size() > 2 && IsSeparator(path[2])) return path;
    // "X:name": below the current folder when X is the current drive, else below its root.
    const std::string current = CurrentFolder();
    const std::string base =
        UpperLetter(current[0]) == UpperLetter(path[0]) ? current : path.substr(0, 2) + "\\";
    return base + (base.back() == '\\' ? "" : "\\") + path.substr(2);
  }
  const std::string current = CurrentFolder();
  return current + (current.back() == '\\' ? "" : "\\") + path;
}

}  // namespace

std::string PrefixRoot() {
  const char* env = std::getenv("KX_PREFIX");
  std::string root;
  if (env != nullptr && *env != '\0') {
    root = env;
  } else {
    const char* home = std::getenv("HOME");
    root = std::string(home != nullptr && *home != '\0' ? home : "/tmp") + "/.kxsetup";
  }
  if (root.front() != '/') root = HostCurrentDir() + "/" + root;
  return StripTrailingSlashes(root);
}

void EnsurePrefix() {
  static std::mutex mutex;
  static std::string ensured;  // the last root made complete; KX_PREFIX may change (tests)
  std::lock_guard lock(mutex);
  const std::string root = PrefixRoot();
  if (root == ensured) return;
  const std::string driveC = root + "/drive_c";
  for (const char* folder : {kWindowsDir, kSystemDir, kTempDir, kProgramFilesDir, kCommonFilesDir,
                             kDesktopDir, kStartMenuDir, kProgramsDir, kSendToDir}) {
    std::string relative = std::string(folder).substr(3);  // after "C:\"
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    MakeFolder(StripTrailingSlashes(driveC + "/" + relative));
  }
  // Earlier versions linked drive_z to the host's root; the host is now seen only through
  // KX_HOST_DRIVE.
  const std::string driveZ = DriveFolder(root, 'z');
  char target[8] = {};
  if (readlink(driveZ.c_str(), target, sizeof target - 1) == 1 && target[0] == '/') {
    unlink(driveZ.c_str());
  }
  ensured = root;
}

std::optional<std::string> MapPath(const std::string& windowsPath, Access access) {
  if (HostPathsAccepted() && !windowsPath.empty()) {
    if (windowsPath.front() == '/') return windowsPath;
    const bool windowsForm =
        IsSeparator(windowsPath.front()) || (windowsPath.size() >= 2 && windowsPath[1] == ':');
    if (!windowsForm) return HostCurrentDir() + "/" + windowsPath;
  }
  if (HasInvalidCharacter(windowsPath)) return std::nullopt;
  const std::optional<std::string> absolute = AbsoluteWindowsPath(windowsPath);
  if (!absolute) return std::nullopt;
  const std::optional<std::string> base = DriveRoot(PrefixRoot(), (*absolute)[0], access);
  if (!base) return std::nullopt;
  return Resolve(*base, SplitComponents(absolute->substr(2)));
}

std::string ToHostPath(const std::string& windowsPath) {
  if (std::optional<std::string> host = MapPath(windowsPath)) return *host;
  throw Exception(Format("The path \"%s\" is not in the prefix", windowsPath.c_str()));
}

std::optional<std::string> ToWindowsPath(const std::string& hostPath) {
  const std::string path = NormalHostPath(hostPath);
  const std::string root = PrefixRoot();
  if (std::optional<std::string> windows = OnPrefixDrives(root, path)) return windows;
  if (const std::optional<ModuleDrive> module = FindModuleDrive(root)) {
    if (std::optional<std::string> windows = BelowFolder(path, module->folder, module->letter)) {
      return windows;
    }
  }
  if (const std::optional<char> host = HostDriveLetter()) return BelowFolder(path, "/", *host);
  return std::nullopt;
}

bool OnPrefixDrive(const std::string& windowsPath) {
  if (HasInvalidCharacter(windowsPath)) return false;
  const std::optional<std::string> absolute = AbsoluteWindowsPath(windowsPath);
  if (!absolute) return false;
  const char letter = UpperLetter((*absolute)[0]);
  if (const std::optional<char> host = HostDriveLetter(); host && *host == letter) return false;
  return IsFolder(DriveFolder(PrefixRoot(), letter));
}

std::string CurrentFolder() {
  // The setup module's drive is never the current one: relative paths would all be read-only.
  const std::string cwd = NormalHostPath(HostCurrentDir());
  if (std::optional<std::string> current = OnPrefixDrives(PrefixRoot(), cwd)) return *current;
  if (const std::optional<char> host = HostDriveLetter()) return *BelowFolder(cwd, "/", *host);
  return "C:\\";
}

void AcceptHostPaths(bool accept) {
  hostPathsAccepted = accept;
}

bool HostPathsAccepted() {
  return hostPathsAccepted;
}

std::string RegistryDatabasePath() {
  return PrefixRoot() + "/registry.db";
}

}  // namespace kx::os::posix

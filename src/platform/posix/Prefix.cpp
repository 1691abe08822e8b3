// The prefix folder and the mapping between Windows paths and host paths.
#include "platform/posix/Prefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/KxError.h"
#include "base/Text.h"
#include "platform/posix/NameCache.h"

namespace kx::os::posix {

namespace {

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

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Splits at "\" and "/", dropping empty parts and ".".
std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!current.empty() && current != ".") parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty() && current != ".") parts.push_back(current);
  return parts;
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
    std::string folder = base;
    for (const std::string& r : resolved)
      folder += "/" + r;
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
  std::string result = base;
  for (const std::string& r : resolved)
    result += "/" + r;
  return result;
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
  const std::string driveZ = root + "/drive_z";
  struct stat st;
  if (lstat(driveZ.c_str(), &st) != 0 && symlink("/", driveZ.c_str()) != 0 && errno != EEXIST) {
    throw Exception(Format("Cannot create the prefix link %s", driveZ.c_str()));
  }
  ensured = root;
}

std::string ToHostPath(const std::string& windowsPath) {
  if (windowsPath.empty()) return HostCurrentDir();
  if (windowsPath.front() == '/') return windowsPath;
  if (windowsPath.size() >= 2 && IsDriveLetter(windowsPath[0]) && windowsPath[1] == ':') {
    const std::string drive = PrefixRoot() + "/drive_" + LowerChar(windowsPath[0]);
    return Resolve(drive, SplitComponents(windowsPath.substr(2)));
  }
  if (windowsPath.front() == '\\') {
    // The root of the current folder's drive.
    const std::string current = ToWindowsPath(HostCurrentDir());
    return ToHostPath(current.substr(0, 2) + windowsPath);
  }
  return Resolve(HostCurrentDir(), SplitComponents(windowsPath));
}

std::string ToWindowsPath(const std::string& hostPath) {
  std::string path =
      hostPath.empty() || hostPath.front() != '/' ? HostCurrentDir() + "/" + hostPath : hostPath;
  path = StripTrailingSlashes(path);
  const std::string root = PrefixRoot() + "/drive_";
  char drive = 'Z';
  std::string rest = path;
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
      IsDriveLetter(path[root.size()]) &&
      (path.size() == root.size() + 1 || path[root.size() + 1] == '/')) {
    drive = static_cast<char>(path[root.size()] - ('a' <= path[root.size()] ? 'a' - 'A' : 0));
    rest = path.substr(root.size() + 1);
  }
  std::string result(1, drive);
  result += ":\\";
  bool first = true;
  for (const std::string& part : SplitComponents(rest)) {
    if (!first) result += "\\";
    result += part;
    first = false;
  }
  return result;
}

std::string RegistryDatabasePath() {
  return PrefixRoot() + "/registry.db";
}

}  // namespace kx::os::posix

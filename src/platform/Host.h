// What the Linux programs (the tools) use of the host beyond the Win32 shape: host paths given by
// the user, the prefix's own drives, host files and folders as such, files removed when a signal
// ends the process, why a module cannot be read, and a registry value changed in one transaction.
// Only the Linux platform layer implements these; the tools are built on Linux only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace kx::os {

// Lets this process name host files by their host paths ("/a/b", "a/b"), as the tools do for the
// files their user gives them. A setup never does.
void AcceptHostPaths(bool accept);

// True when the Windows path lies on one of the prefix's own drive folders (not on the setup
// module's drive nor on the host drive).
bool OnPrefixDrive(const std::string& windowsPath);

// The host path of a Windows path that must map (the prefix's own folders); raises otherwise.
std::string ToHostPath(const std::string& windowsPath);

enum class HostKind { File, Folder, Other };

// What the host says of a file: its kind, identity (device and inode), size and times.
struct HostInfo {
  HostKind kind = HostKind::Other;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;   // nanoseconds (the inode's change time, which nobody can set back)
};

// The host file at path, links followed; nothing when it cannot be examined, with the reason in
// why when given.
std::optional<HostInfo> InfoOfHostFile(const std::string& path, std::string* why = nullptr);

// The names in a host folder without "." and "..", in no particular order; nothing when it
// cannot be read, with the reason in why.
std::optional<std::vector<std::string>> ListHostFolder(const std::string& path, std::string& why);

// The host path of the running program; empty when it is unknown.
std::string OwnHostPath();

// A host folder of a new unique name made from pattern (ending in "XXXXXX"), only this user may
// enter; its path, nothing when it cannot be made.
std::optional<std::string> MakeUniqueHostFolder(std::string pattern);
bool RemoveHostFile(const std::string& path);
bool RemoveHostFolder(const std::string& path);

// A host file open for reading or writing, closed when destroyed.
class HostFile {
 public:
  HostFile(HostFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HostFile& operator=(HostFile&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile() { Close(); }

  // A new file of a unique name made from pattern (ending in "XXXXXX", which receives the name),
  // created exclusively, only this user may read it; nothing when it cannot be created.
  static std::optional<HostFile> CreateUnique(std::string& pattern);
  // A new file at path, created exclusively (never through a link), only this user may read it.
  static std::optional<HostFile> CreateNew(const std::string& path);

  // An existing file at path opened for reading; nothing when it cannot be opened, with the
  // reason in why and missing set when there is no such file.
  static std::optional<HostFile> OpenForReading(const std::string& path, std::string& why,
                                                bool& missing);

  // Reads up to count bytes at offset, fewer only at the end of the file; the number read, or
  // nothing with the reason in why.
  std::optional<size_t> ReadAt(uint64_t offset, void* buffer, size_t count, std::string& why);
  // What the host says of the open file; nothing when it cannot be examined.
  std::optional<HostInfo> Info() const;

  // Writes all of bytes; empty when done, else why not.
  std::string Write(std::span<const uint8_t> bytes);
  // Gives the file the permissions a newly created file has (0666 less the umask).
  void UsualPermissions();
  // False when closing reported an error (data not written).
  bool Close();

 private:
  explicit HostFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A host file (or an empty folder) deleted when SIGINT, SIGTERM or SIGHUP ends the process: a
// slot to give back to UnwatchHostFile (-1 when none was free, which UnwatchHostFile ignores).
int WatchHostFile(const std::string& host);
void UnwatchHostFile(int slot);

// Why the host file cannot be loaded as a data module, in words for the user naming it as given;
// empty when it can be loaded.
std::string ModuleProblem(const std::string& hostPath);

using RegValueChange = std::function<std::optional<RegValue>(const std::optional<RegValue>&)>;

// Calls change with the value's current content (nothing when it is missing) inside one write
// transaction and stores what it returns; nothing returned deletes the value. The key and its
// parents are created when missing. False when the registry cannot be written; exceptions
// thrown by change cancel the transaction and pass through.
bool UpdateRegistryValue(RootKey root, const std::string& path, const std::string& name,
                         const RegValueChange& change);

}  // namespace kx::os

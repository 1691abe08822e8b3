// Files, folders and attributes as the system sees them: Windows paths (drive letters,
// backslashes), Windows attribute bits and Windows sharing rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kx::os {

namespace FileAttr {
constexpr uint32_t ReadOnly = 0x01;
constexpr uint32_t Hidden = 0x02;
constexpr uint32_t System = 0x04;
constexpr uint32_t Directory = 0x10;
constexpr uint32_t Archive = 0x20;
constexpr uint32_t Normal = 0x80;
constexpr uint32_t Invalid = 0xFFFFFFFF;
}  // namespace FileAttr

enum class FileMode {
  OpenRead,       // existing file, read only, others may read too
  OpenReadWrite,  // existing file, read and write, not shared
  CreateAlways,   // create or truncate, read and write, not shared
  CreateNew,      // a new file, read and write, not shared; fails when anything has the name
                  // (a file, a folder, a link), so a planted link is never followed
  // As CreateAlways, but the file may be deleted while it is open: the deletion takes effect
  // when it is closed (on the 95 family, which cannot share deletion, it is CreateAlways).
  CreateDeletable,
};

// An open file; closed when destroyed. Positions and sizes are 64-bit.
class File {
 public:
  File() = default;
  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = kNoHandle;
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }

  // Nothing when the file cannot be opened or created (missing, no access, in use).
  static std::optional<File> Open(const std::string& path, FileMode mode);

  bool IsOpen() const { return handle_ != kNoHandle; }
  int32_t Read(void* buffer, int32_t count);
  int32_t Write(const void* buffer, int32_t count);
  // origin: 0 from the beginning, 1 from the current position, 2 from the end; -1 on failure.
  int64_t Seek(int64_t offset, int origin);
  bool SetSize(int64_t size);
  // Sets the last-write time from an MS-DOS date and time (local time, 2-second resolution).
  bool SetLastWriteTime(uint32_t dosDateTime);
  void Close();

 private:
  static constexpr intptr_t kNoHandle = -1;
  explicit File(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = kNoHandle;
};

// GetFileAttributesA: FileAttr::Invalid when the path does not exist.
uint32_t GetFileAttributes(const std::string& path);
bool SetFileAttributes(const std::string& path, uint32_t attributes);
// True when a file (not a folder) exists at path.
bool FileExists(const std::string& path);
// Fails for a missing file, a read-only file and a file another process holds open.
bool DeleteFile(const std::string& path);
bool MoveFile(const std::string& from, const std::string& to);
bool CreateDirectory(const std::string& path);
// CreateDirectory for a folder only this user may enter (mode 0700 on Linux).
bool CreatePrivateDirectory(const std::string& path);
bool RemoveDirectory(const std::string& path);

namespace MoveFlags {
constexpr uint32_t ReplaceExisting = 0x1;
constexpr uint32_t DelayUntilReboot = 0x4;
}  // namespace MoveFlags
// MoveFileExA; an empty `to` with DelayUntilReboot schedules a deletion.
bool MoveFileEx(const std::string& from, const std::string& to, uint32_t flags);

struct FindData {
  std::string name;  // file name without folder
  uint32_t attributes = 0;
  uint64_t size = 0;
};
// FindFirstFileA of one path without wildcards: the entry it names, if any.
std::optional<FindData> FindFile(const std::string& path);
// Every entry of a folder (without "." and ".."), in no particular order.
std::vector<FindData> ListFolder(const std::string& folder);

// Marks the file at path as being written for the object's lifetime: on Linux, SIGINT, SIGTERM
// or SIGHUP delete it before they end the process, so that no half-written file outlives it.
// Nothing on Windows.
class WriteInProgress {
 public:
  explicit WriteInProgress(const std::string& path);
  ~WriteInProgress();
  WriteInProgress(const WriteInProgress&) = delete;
  WriteInProgress& operator=(const WriteInProgress&) = delete;

 private:
  int slot_ = -1;
};

// GetShortPathNameA; the path itself where the file system keeps no short names.
std::string GetShortPathName(const std::string& path);
std::string GetCurrentDirectory();
// GetFullPathNameA: path made absolute against the current folder; empty when it cannot be. On
// Linux a host path (such as an argument that a Windows command line had mapped into the prefix)
// gives the Windows path it has there, and nothing when the prefix does not show it.
std::string GetFullPathName(const std::string& path);

// The current local time as an MS-DOS date and time.
uint32_t CurrentDosDateTime();

}  // namespace kx::os

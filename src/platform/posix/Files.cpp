// Files, folders and attributes inside the prefix. Windows rules emulated here: read-only files
// cannot be deleted or overwritten, a file that another process holds an fcntl write lock on is
// "in use" (it cannot be deleted, renamed or opened for writing), MoveFile does not replace.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "base/DosDateTime.h"
#include "platform/Files.h"
#include "platform/posix/HostFiles.h"
#include "platform/posix/NameCache.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/ProfileCache.h"

namespace kx::os {

namespace {

// Hidden, system and archive bits have no place in a Linux inode; they live in an extended
// attribute. Without it a file counts as archive, the way new files start on Windows. The
// read-only bit of a file is the absence of write bits; that of a folder is only a mark on
// Windows (files can still be made in it), so it is stored with the others.
constexpr const char* kAttributeXattr = "user.kx.attributes";
constexpr uint32_t kStoredBits = FileAttr::Hidden | FileAttr::System | FileAttr::Archive;
constexpr uint32_t kStoredFolderBits = kStoredBits | FileAttr::ReadOnly;

uint32_t DefaultBits(bool isDirectory) {
  return isDirectory ? 0 : FileAttr::Archive;
}

bool StatPath(const std::string& host, struct stat& st) {
  return stat(host.c_str(), &st) == 0;
}

uint32_t StoredBits(const std::string& host, bool isDirectory) {
  char value[16] = {};
  const ssize_t n = getxattr(host.c_str(), kAttributeXattr, value, sizeof value - 1);
  if (n <= 0) return DefaultBits(isDirectory);
  return static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) &
         (isDirectory ? kStoredFolderBits : kStoredBits);
}

// False when bits other than the default cannot be kept (a file system or file type without
// user extended attributes): they would be lost silently otherwise.
bool StoreBits(const std::string& host, uint32_t bits, bool isDirectory) {
  bits &= isDirectory ? kStoredFolderBits : kStoredBits;
  const std::string value = std::to_string(bits);
  if (setxattr(host.c_str(), kAttributeXattr, value.data(), value.size(), 0) == 0) return true;
  if (bits != DefaultBits(isDirectory)) return false;
  // The default needs no attribute; an old one must not stay behind.
  return removexattr(host.c_str(), kAttributeXattr) == 0 || StoredBits(host, isDirectory) == bits;
}

bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

uint32_t AttributesOf(const std::string& host, const struct stat& st) {
  const bool isDirectory = S_ISDIR(st.st_mode);
  uint32_t attributes = StoredBits(host, isDirectory);
  if (isDirectory) attributes |= FileAttr::Directory;
  if (IsReadOnly(st)) attributes |= FileAttr::ReadOnly;
  return attributes == 0 ? FileAttr::Normal : attributes;
}

std::string BaseName(const std::string& host) {
  const size_t slash = host.find_last_of('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

}  // namespace

// --- host paths

namespace posix {

bool InUseByOther(const std::string& host) {
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  const bool locked =
      fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK && lock.l_pid != getpid();
  close(fd);
  return locked;
}

uint32_t HostAttributes(const std::string& host) {
  struct stat st;
  if (!StatPath(host, st)) return FileAttr::Invalid;
  return AttributesOf(host, st);
}

bool SetHostAttributes(const std::string& host, uint32_t attributes) {
  struct stat st;
  if (!StatPath(host, st)) return false;
  const bool isDirectory = S_ISDIR(st.st_mode);
  if (!isDirectory) {
    mode_t mode = st.st_mode & 07777;
    if (attributes & FileAttr::ReadOnly) {
      mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    } else if (IsReadOnly(st)) {
      mode |= S_IWUSR;
    }
    if (mode != (st.st_mode & 07777) && chmod(host.c_str(), mode) != 0) return false;
  }
  return StoreBits(host, attributes, isDirectory);
}

bool HostFileWritable(const std::string& host) {
  struct stat st;
  return StatPath(host, st) && !S_ISDIR(st.st_mode) && !IsReadOnly(st) && !InUseByOther(host);
}

}  // namespace posix

// --- File

std::optional<File> File::Open(const std::string& path, FileMode mode) {
  const std::optional<std::string> mapped =
      posix::MapPath(path, mode == FileMode::OpenRead ? posix::Access::Read : posix::Access::Write);
  if (!mapped) return std::nullopt;
  const std::string& host = *mapped;
  struct stat st;
  const bool exists = StatPath(host, st);
  if (exists && S_ISDIR(st.st_mode)) return std::nullopt;
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::OpenRead:
      if (!exists) return std::nullopt;
      flags |= O_RDONLY;
      break;
    case FileMode::OpenReadWrite:
      if (!exists || IsReadOnly(st) || posix::InUseByOther(host)) return std::nullopt;
      flags |= O_RDWR;
      break;
    case FileMode::CreateAlways:
    case FileMode::CreateDeletable:  // this process may always delete what it has open
      if (exists && (IsReadOnly(st) || posix::InUseByOther(host))) return std::nullopt;
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case FileMode::CreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  const int fd = open(host.c_str(), flags, 0644);
  if (fd < 0) return std::nullopt;
  if (!exists) posix::NoteCreated(host);
  if (mode != FileMode::OpenRead) posix::ForgetParsedProfile(host);
  return File(fd);
}

int32_t File::Read(void* buffer, int32_t count) {
  if (!IsOpen() || count <= 0) return 0;
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = read(static_cast<int>(handle_), static_cast<char*>(buffer) + done,
                           static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t File::Write(const void* buffer, int32_t count) {
  if (!IsOpen() || count <= 0) return 0;
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = write(static_cast<int>(handle_), static_cast<const char*>(buffer) + done,
                            static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t File::Seek(int64_t offset, int origin) {
  if (!IsOpen()) return -1;
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return -1;
  return lseek(static_cast<int>(handle_), offset, whence);
}

bool File::SetSize(int64_t size) {
  return IsOpen() && ftruncate(static_cast<int>(handle_), size) == 0;
}

bool File::SetLastWriteTime(uint32_t dosDateTime) {
  if (!IsOpen()) return false;
  std::tm tm{};
  const uint32_t date = dosDateTime >> 16;
  const uint32_t time = dosDateTime & 0xFFFF;
  if (!ValidDosDateTime(date, time)) return false;
  tm.tm_year = static_cast<int>((date >> 9) + 80);
  tm.tm_mon = static_cast<int>(((date >> 5) & 0x0F) - 1);
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
  tm.tm_isdst = -1;
  const time_t seconds = mktime(&tm);
  if (seconds == static_cast<time_t>(-1)) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = seconds;
  times[1].tv_nsec = 0;
  return futimens(static_cast<int>(handle_), times) == 0;
}

void File::Close() {
  if (IsOpen()) {
    close(static_cast<int>(handle_));
    handle_ = kNoHandle;
  }
}

// --- attributes and names

uint32_t GetFileAttributes(const std::string& path) {
  const std::optional<std::string> host = posix::MapPath(path);
  return host ? posix::HostAttributes(*host) : FileAttr::Invalid;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
  const std::optional<std::string> host = posix::MapPath(path, posix::Access::Write);
  return host && posix::SetHostAttributes(*host, attributes);
}

bool FileExists(const std::string& path) {
  const std::optional<std::string> host = posix::MapPath(path);
  struct stat st;
  return host && StatPath(*host, st) && !S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) {
  const std::optional<std::string> mapped = posix::MapPath(path, posix::Access::Write);
  if (!mapped) return false;
  const std::string& host = *mapped;
  struct stat st;
  if (!StatPath(host, st) || S_ISDIR(st.st_mode) || IsReadOnly(st) || posix::InUseByOther(host)) {
    return false;
  }
  if (unlink(host.c_str()) != 0) return false;
  posix::NoteRemoved(host);
  posix::ForgetParsedProfile(host);
  return true;
}

bool MoveFile(const std::string& from, const std::string& to) {
  const std::optional<std::string> mappedFrom = posix::MapPath(from, posix::Access::Write);
  const std::optional<std::string> mappedTo = posix::MapPath(to, posix::Access::Write);
  if (!mappedFrom || !mappedTo) return false;
  const std::string& hostFrom = *mappedFrom;
  std::string hostTo = *mappedTo;
  struct stat st;
  if (!StatPath(hostFrom, st) || posix::InUseByOther(hostFrom)) return false;
  if (hostTo == hostFrom) {
    // The target names the source itself in another case: a change of case of the name.
    const size_t nameStart = to.find_last_of("\\/:");
    const std::string name = nameStart == std::string::npos ? to : to.substr(nameStart + 1);
    if (name.empty() || name == "." || name == "..") return false;
    hostTo = hostTo.substr(0, hostTo.find_last_of('/') + 1) + name;
    if (hostTo == hostFrom) return true;
  } else if (StatPath(hostTo, st)) {
    return false;
  }
  if (rename(hostFrom.c_str(), hostTo.c_str()) != 0) return false;
  posix::NoteRenamed(hostFrom, hostTo);
  posix::ForgetParsedProfile(hostFrom);
  posix::ForgetParsedProfile(hostTo);
  return true;
}

bool CreateDirectory(const std::string& path) {
  const std::optional<std::string> host = posix::MapPath(path, posix::Access::Write);
  if (!host || mkdir(host->c_str(), 0755) != 0) return false;
  posix::NoteCreated(*host);
  return true;
}

bool CreatePrivateDirectory(const std::string& path) {
  const std::optional<std::string> host = posix::MapPath(path, posix::Access::Write);
  if (!host || mkdir(host->c_str(), 0700) != 0) return false;
  posix::NoteCreated(*host);
  return true;
}

bool RemoveDirectory(const std::string& path) {
  const std::optional<std::string> host = posix::MapPath(path, posix::Access::Write);
  if (!host || rmdir(host->c_str()) != 0) return false;
  posix::NoteRemoved(*host);
  return true;
}

std::optional<FindData> FindFile(const std::string& path) {
  if (path.find_first_of("*?") != std::string::npos) return std::nullopt;
  const std::optional<std::string> host = posix::MapPath(path);
  struct stat st;
  if (!host || !StatPath(*host, st)) return std::nullopt;
  return FindData{BaseName(*host), AttributesOf(*host, st), static_cast<uint64_t>(st.st_size)};
}

std::vector<FindData> ListFolder(const std::string& folder) {
  std::vector<FindData> entries;
  const std::optional<std::string> mapped = posix::MapPath(folder);
  if (!mapped) return entries;
  const std::string& host = *mapped;
  DIR* dir = opendir(host.c_str());
  if (dir == nullptr) return entries;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string child = host + "/" + name;
    struct stat st;
    if (!StatPath(child, st)) continue;
    entries.push_back(FindData{name, AttributesOf(child, st), static_cast<uint64_t>(st.st_size)});
  }
  closedir(dir);
  return entries;
}

std::string GetShortPathName(const std::string& path) {
  const std::optional<std::string> host = posix::MapPath(path);
  struct stat st;
  return host && StatPath(*host, st) ? path : std::string();
}

std::string GetCurrentDirectory() {
  return posix::CurrentFolder();
}

std::string GetFullPathName(const std::string& path) {
  if (path.empty()) return {};
  // A host path is what a Windows command line's argument became when it was mapped into the
  // prefix: it stands for its Windows path, and for nothing outside what the prefix shows.
  const std::optional<std::string> host =
      path.front() == '/' ? std::optional<std::string>(path) : posix::MapPath(path);
  if (!host) return {};
  return posix::ToWindowsPath(*host).value_or(std::string());
}

uint32_t CurrentDosDateTime() {
  const time_t now = time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const uint32_t date =
      static_cast<uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  const uint32_t clock =
      static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return (date << 16) | clock;
}

}  // namespace kx::os

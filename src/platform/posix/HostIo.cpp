// Host files and folders as such, for the tools: what stat and readdir say of them, private
// temporary files and folders, and the running program's own path.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/Host.h"

namespace kx::os {

namespace {

HostInfo InfoFrom(const struct stat& st) {
  HostInfo info;
  info.kind = S_ISREG(st.st_mode)   ? HostKind::File
              : S_ISDIR(st.st_mode) ? HostKind::Folder
                                    : HostKind::Other;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  info.size = static_cast<uint64_t>(st.st_size);
  info.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return info;
}

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::optional<HostInfo> InfoOfHostFile(const std::string& path, std::string* why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (why != nullptr) *why = std::strerror(errno);
    return std::nullopt;
  }
  return InfoFrom(st);
}

std::optional<HostInfo> HostFile::Info() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) return std::nullopt;
  return InfoFrom(st);
}

std::optional<std::vector<std::string>> ListHostFolder(const std::string& path, std::string& why) {
  std::unique_ptr<DIR, CloseDir> dir(opendir(path.c_str()));
  if (!dir) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  return names;
}

std::string OwnHostPath() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  return length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
}

std::optional<std::string> MakeUniqueHostFolder(std::string pattern) {
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return pattern;
}

bool RemoveHostFile(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

bool RemoveHostFolder(const std::string& path) {
  return rmdir(path.c_str()) == 0;
}

std::optional<HostFile> HostFile::CreateUnique(std::string& pattern) {
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return HostFile(fd);
}

std::optional<HostFile> HostFile::CreateNew(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  return HostFile(fd);
}

std::optional<HostFile> HostFile::OpenForReading(const std::string& path, std::string& why,
                                                 bool& missing) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT || errno == ENOTDIR;
    why = std::strerror(errno);
    return std::nullopt;
  }
  missing = false;
  return HostFile(fd);
}

std::optional<size_t> HostFile::ReadAt(uint64_t offset, void* buffer, size_t count,
                                       std::string& why) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n =
        pread(fd_, static_cast<char*>(buffer) + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

std::string HostFile::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::strerror(n < 0 ? errno : ENOSPC);
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

void HostFile::UsualPermissions() {
  static const mode_t mask = [] {
    const mode_t current = umask(0);
    umask(current);
    return current;
  }();
  fchmod(fd_, 0666 & ~mask);
}

bool HostFile::Close() {
  if (fd_ < 0) return true;
  const int closed = close(fd_);
  fd_ = -1;
  return closed == 0;
}

}  // namespace kx::os

// A small tmpfs for one test.
#include "support/SmallTmpfs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kx::test {

namespace {

bool WriteProcFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

// A mount namespace of this process's own: directly with the right to make one, else inside a
// user namespace where this process is root.
std::string EnterMountNamespace() {
  if (unshare(CLONE_NEWNS) == 0) return {};
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return std::string("no mount namespace: ") + std::strerror(errno);
  }
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return "cannot map the user into the user namespace";
  }
  return {};
}

}  // namespace

SmallTmpfs::SmallTmpfs(const std::string& hostFolder, size_t bytes) : folder_(hostFolder) {
  std::filesystem::create_directories(folder_);
  why_ = EnterMountNamespace();
  if (!why_.empty()) return;
  // Mounts made from here on stay in this namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why_ = std::string("cannot make the mounts private: ") + std::strerror(errno);
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
}

SmallTmpfs::~SmallTmpfs() {
  if (Mounted()) umount2(folder_.c_str(), MNT_DETACH);
}

std::string FillDisk(const std::string& hostFolder) {
  const std::string path = hostFolder + "/filler";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return path;
  const std::string block(4096, '\0');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // What is left is less than a block; take it too.
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
  return path;
}

}  // namespace kx::test

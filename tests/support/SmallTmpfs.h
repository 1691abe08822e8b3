// A small tmpfs mounted over a folder for one test, so that writes find a full disk. The mount
// is made in a mount namespace of the test process's own (after a user namespace when the
// process may not make one itself), so nobody else sees it.
#pragma once

#include <cstddef>
#include <string>

namespace kx::test {

class SmallTmpfs {
 public:
  // Mounts a tmpfs of bytes over the host folder (created when missing). Check Mounted().
  SmallTmpfs(const std::string& hostFolder, size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool Mounted() const { return why_.empty(); }
  // Why the mount could not be made (to skip the test with).
  const std::string& Why() const { return why_; }

 private:
  std::string folder_;
  std::string why_;
};

// Fills the folder with a file of zeros until the disk is full; returns its host path.
std::string FillDisk(const std::string& hostFolder);

}  // namespace kx::test

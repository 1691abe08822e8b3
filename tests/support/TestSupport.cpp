// Helpers shared by the tests.
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Environment.h"
#include "platform/posix/Prefix.h"

namespace kx::test {

// The folder goes under TMPDIR when that is set and not empty, else under /tmp. mkdtemp rewrites
// the six X's in place, which is why the pattern is a mutable std::string handed over by data(). A
// failure throws, so no TempDir ever holds an empty path.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kxtest-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // RemoveTree reports nothing and throws nothing, so a folder that cannot be removed never makes
  // the destructor throw.
  RemoveTree(path_);
}

void PrefixTest::SetUp() {
  // KX_PREFIX must be set before os::Initialize so that the platform layer starts from this test's
  // fresh prefix and not from one left by an earlier test.
  setenv("KX_PREFIX", PrefixRoot().c_str(), 1);
  os::Initialize();
}

void PrefixTest::TearDown() {
  // UseHostPaths may have turned host paths on. Turning them off here means the next test starts
  // without them.
  os::posix::AcceptHostPaths(false);
  unsetenv("KX_PREFIX");
}

void PrefixTest::UseHostPaths() {
  os::posix::AcceptHostPaths(true);
}

std::string PrefixTest::Host(const std::string& windowsPath) {
  return os::posix::ToHostPath(windowsPath);
}

std::string ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + hostPath);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + hostPath);
  out << bytes;
}

// lstat does not follow links, so a dangling symlink still counts as existing.
bool HostExists(const std::string& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0;
}

void RemoveTree(const std::string& hostPath) {
  std::error_code ec;
  // Read-only folders would stop the removal; make everything writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           hostPath, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped because permissions() follows them and could change a target outside the
    // tree. Every error lands in ec, and the loop stops at the first one.
    if (!it->is_symlink()) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  // On error ec is set and nothing is thrown. A path that does not exist removes nothing.
  std::filesystem::remove_all(hostPath, ec);
}

}  // namespace kx::test

namespace kx::test {

std::vector<std::string> ListHostFolder(const std::string& hostPath) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec, a missing folder gives the end iterator at once, so the result is empty. Sorting
  // removes the directory's own order from what tests compare.
  for (const auto& entry : std::filesystem::directory_iterator(hostPath, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kx::test

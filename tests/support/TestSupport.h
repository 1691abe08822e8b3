// Helpers shared by the tests: temporary folders, a fresh prefix per test, whole-file reads and
// writes on the host.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kx::test {

// A new empty host folder, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets an environment variable for the lifetime of the object, then restores the old state.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A test with a fresh prefix of its own (KX_PREFIX points into a TempDir).
class PrefixTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The prefix root on the host.
  std::string PrefixRoot() const { return dir_.Path() + "/prefix"; }
  // The host path of a Windows path inside the prefix.
  static std::string Host(const std::string& windowsPath);
  // Lets the platform layer take host paths until the test ends, as the tools do: for tests of
  // code that works on host files (storage files, modules, resources).
  static void UseHostPaths();
  TempDir dir_;
};

std::string ReadHostFile(const std::string& hostPath);
void WriteHostFile(const std::string& hostPath, const std::string& bytes);
bool HostExists(const std::string& hostPath);
void RemoveTree(const std::string& hostPath);
// The names in a host folder, sorted; empty when it does not exist.
std::vector<std::string> ListHostFolder(const std::string& hostPath);

}  // namespace kx::test

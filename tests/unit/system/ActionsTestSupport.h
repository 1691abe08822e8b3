// Shared pieces of the setup action tests: a prefix with files, INF files and registry reads, and
// an environment variable set for one test.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Registry.h"
#include "support/TestSupport.h"

namespace kx::test {

class ActionsTest : public PrefixTest {
 protected:
  static constexpr const char* kInfPath = "C:\\Setup\\setup.inf";

  static void Put(const std::string& path, const std::string& bytes) {
    WriteHostFile(Host(path), bytes);
  }
  static std::string Content(const std::string& path) { return ReadHostFile(Host(path)); }
  static bool Exists(const std::string& path) { return HostExists(Host(path)); }
  // Writes the setup INF at kInfPath and returns that path.
  static std::string WriteInf(const std::string& text) {
    Put(kInfPath, text);
    return kInfPath;
  }

  static bool KeyExists(os::RootKey root, const std::string& path) {
    return os::RegKey::Open(root, path, os::RegAccess::Read).has_value();
  }
  static std::optional<os::RegValue> Query(os::RootKey root, const std::string& path,
                                           const std::string& name) {
    const auto key = os::RegKey::Open(root, path, os::RegAccess::Read);
    return key ? key->Query(name) : std::nullopt;
  }
  // A REG_SZ value as text (without its terminating zero); a missing value or another type fails
  // the calling test.
  static std::string QueryString(os::RootKey root, const std::string& path,
                                 const std::string& name) {
    const std::optional<os::RegValue> value = Query(root, path, name);
    if (!value) {
      ADD_FAILURE() << "missing value " << path << ":" << name;
      return {};
    }
    EXPECT_EQ(value->type, os::RegType::Sz) << path << ":" << name;
    return value->data.substr(0, value->data.find('\0'));
  }
};

}  // namespace kx::test

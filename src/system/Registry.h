// The registry accessor: a root key, the current open key and its path, with open, read, write,
// delete and exists operations over the platform registry; TRegistryEx adds the read-only open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KxError.h"
#include "platform/Registry.h"

namespace kx {

// Registry failures: "Failed to set data for '%s'", "Failed to get data for '%s'",
// "Invalid data type for '%s'".
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// Key paths: one that begins with "\" is taken from the root key; any other is relative to the
// current key when one is open, else to the root key. Every open except
// TRegistryEx::OpenKeyReadOnly asks for full access. Reads and writes address the current key.
class TRegistry {
 public:
  explicit TRegistry(os::RootKey root = os::RootKey::CurrentUser) : root_(root) {}
  virtual ~TRegistry() = default;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  os::RootKey RootKey() const { return root_; }
  // Closes the current key: paths of the old root mean nothing under the new one.
  void SetRootKey(os::RootKey root);
  bool HasCurrentKey() const { return current_.has_value(); }
  // Path of the current key from the root, without leading backslash; empty when none is open.
  const std::string& CurrentPath() const { return currentPath_; }

  // Opens key (creating it and its missing parents when canCreate) and makes it the current
  // key. False, with the accessor left as it was, when that fails.
  bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey();

  bool KeyExists(const std::string& key) const;
  // Deletes key together with all its subkeys, deepest first. False when the key does not exist
  // or not all of it could be removed. A root key itself is never deleted.
  bool DeleteKey(const std::string& key);
  // Names of the subkeys and values of the current key; empty when none is open.
  std::vector<std::string> GetKeyNames() const;
  std::vector<std::string> GetValueNames() const;

  bool ValueExists(const std::string& name) const;
  bool DeleteValue(const std::string& name);
  // The value's type and raw data; nothing when it (or the current key) is missing.
  std::optional<os::RegValue> ReadValue(const std::string& name) const;

  // REG_SZ or REG_EXPAND_SZ data up to its first zero byte; empty when missing. Any other type
  // raises "Invalid data type for '%s'".
  std::string ReadString(const std::string& name) const;
  // REG_DWORD data; raises "Failed to get data for '%s'" when missing and
  // "Invalid data type for '%s'" for another type.
  int32_t ReadInteger(const std::string& name) const;
  // REG_BINARY (or untyped) data; raises as ReadInteger.
  std::string ReadBinaryData(const std::string& name) const;

  // Writes map to REG_SZ, REG_EXPAND_SZ, REG_DWORD and REG_BINARY. Each failure (no current
  // key, refused write) raises "Failed to set data for '%s'" with the value name.
  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int32_t value);
  void WriteBinaryData(const std::string& name, std::string_view bytes);

 protected:
  // The path from the root that key names. Empty components (doubled or trailing backslashes)
  // are dropped.
  std::string ResolvePath(const std::string& key) const;
  void SetCurrentKey(os::RegKey key, std::string path);

 private:
  void WriteData(const std::string& name, uint32_t type, std::string_view data);
  os::RegValue RequireValue(const std::string& name) const;

  os::RootKey root_;
  std::optional<os::RegKey> current_;
  std::string currentPath_;
};

class TRegistryEx : public TRegistry {
 public:
  using TRegistry::TRegistry;

  // Opens key with read access only and makes it the current key; false, with the accessor
  // left as it was, when the key cannot be opened.
  bool OpenKeyReadOnly(const std::string& key);
};

}  // namespace kx

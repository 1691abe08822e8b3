// The registry: keys opened by root and path, values with their Windows types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::os {

enum class RootKey { ClassesRoot, CurrentUser, LocalMachine, Users };
inline constexpr RootKey kAllRootKeys[] = {RootKey::ClassesRoot, RootKey::CurrentUser,
                                           RootKey::LocalMachine, RootKey::Users};

// "HKEY_LOCAL_MACHINE" and so on; RootKeyFromName also takes the short forms "HKLM", "HKCU",
// "HKCR" and "HKU" (case-insensitive).
const char* RootKeyName(RootKey root);
std::optional<RootKey> RootKeyFromName(std::string_view name);

namespace RegType {
constexpr uint32_t None = 0;
constexpr uint32_t Sz = 1;
constexpr uint32_t ExpandSz = 2;
constexpr uint32_t Binary = 3;
constexpr uint32_t Dword = 4;
constexpr uint32_t MultiSz = 7;
}  // namespace RegType

struct RegValue {
  uint32_t type = RegType::None;
  // Raw data as RegQueryValueExA returns it: strings with their terminating zero byte,
  // DWORDs as four little-endian bytes.
  std::string data;
};

enum class RegAccess { Read, All };

// An open registry key; closed when destroyed. Paths are relative to the root, "\"-separated,
// compared without regard to case.
class RegKey {
 public:
  RegKey() = default;
  RegKey(RegKey&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  RegKey& operator=(RegKey&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = 0;
    }
    return *this;
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() { Close(); }

  // RegOpenKeyExA: nothing when the key does not exist or the access is refused.
  static std::optional<RegKey> Open(RootKey root, const std::string& path, RegAccess access);
  // RegCreateKeyExA with full access: opens the key, creating it and its missing parents.
  static std::optional<RegKey> Create(RootKey root, const std::string& path);

  std::optional<RegValue> Query(const std::string& name) const;
  bool Set(const std::string& name, uint32_t type, std::string_view data);
  bool DeleteValue(const std::string& name);
  std::vector<std::string> SubKeyNames() const;
  std::vector<std::string> ValueNames() const;
  void Close();

 private:
  intptr_t handle_ = 0;
  friend struct RegKeyAccess;
};

// RegDeleteKeyA: deletes a key that has no subkeys.
bool RegDeleteKey(RootKey root, const std::string& path);

}  // namespace kx::os

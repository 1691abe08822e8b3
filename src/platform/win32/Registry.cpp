// The registry over the advapi32 "A" functions: keys opened by root and path, typed values, and
// the enumeration of subkeys and values.
#include "platform/win32/Win32Api.h"
// Windows headers first: Win32Api.h removes the name macros they define.
#include <vector>

#include "base/Text.h"
#include "platform/Registry.h"

namespace kx::os {

namespace {

// Value names are at most 16,383 characters; key names at most 255.
constexpr DWORD kMaxValueName = 16384;
constexpr DWORD kMaxKeyName = 256;

HKEY RootHandle(RootKey root) {
  switch (root) {
    case RootKey::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RootKey::CurrentUser:
      return HKEY_CURRENT_USER;
    case RootKey::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RootKey::Users:
      return HKEY_USERS;
  }
  return nullptr;
}

HKEY AsKey(intptr_t handle) {
  return reinterpret_cast<HKEY>(handle);
}

bool IsString(uint32_t type) {
  return type == RegType::Sz || type == RegType::ExpandSz;
}

// Strings are stored and returned with their terminating zero byte, whoever wrote them.
std::string WithTerminator(uint32_t type, std::string data) {
  if (IsString(type) && (data.empty() || data.back() != '\0')) data.push_back('\0');
  return data;
}

}  // namespace

struct RegKeyAccess {
  static RegKey Make(HKEY key) {
    RegKey result;
    result.handle_ = reinterpret_cast<intptr_t>(key);
    return result;
  }
  static HKEY Get(const RegKey& key) { return reinterpret_cast<HKEY>(key.handle_); }
};

// --- RegKey

void RegKey::Close() {
  if (handle_ == 0) return;
  RegCloseKey(AsKey(handle_));
  handle_ = 0;
}

std::optional<RegKey> RegKey::Open(RootKey root, const std::string& path, RegAccess access) {
  const HKEY parent = RootHandle(root);
  if (parent == nullptr) return std::nullopt;
  HKEY key = nullptr;
  const REGSAM desired = access == RegAccess::All ? KEY_ALL_ACCESS : KEY_READ;
  if (RegOpenKeyExA(parent, path.c_str(), 0, desired, &key) != ERROR_SUCCESS) return std::nullopt;
  return RegKeyAccess::Make(key);
}

std::optional<RegKey> RegKey::Create(RootKey root, const std::string& path) {
  const HKEY parent = RootHandle(root);
  if (parent == nullptr) return std::nullopt;
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return RegKeyAccess::Make(key);
}

std::optional<RegValue> RegKey::Query(const std::string& name) const {
  if (handle_ == 0) return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(AsKey(handle_), name.c_str(), nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The value may grow between the two calls; ERROR_MORE_DATA asks again with the new size.
  std::string data;
  for (int attempt = 0; attempt < 8; ++attempt) {
    data.assign(size, '\0');
    DWORD got = size;
    const LONG rc = RegQueryValueExA(AsKey(handle_), name.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(data.data()), &got);
    if (rc == ERROR_SUCCESS) {
      data.resize(got);
      return RegValue{type, WithTerminator(type, std::move(data))};
    }
    if (rc != ERROR_MORE_DATA) return std::nullopt;
    size = got > size ? got : size * 2 + 16;
  }
  return std::nullopt;
}

bool RegKey::Set(const std::string& name, uint32_t type, std::string_view data) {
  if (handle_ == 0) return false;
  const std::string stored = WithTerminator(type, std::string(data));
  if (stored.size() > 0xFFFFFFFFu) return false;
  return RegSetValueExA(AsKey(handle_), name.c_str(), 0, type,
                        reinterpret_cast<const BYTE*>(stored.data()),
                        static_cast<DWORD>(stored.size())) == ERROR_SUCCESS;
}

bool RegKey::DeleteValue(const std::string& name) {
  if (handle_ == 0) return false;
  return RegDeleteValueA(AsKey(handle_), name.c_str()) == ERROR_SUCCESS;
}

std::vector<std::string> RegKey::SubKeyNames() const {
  std::vector<std::string> names;
  if (handle_ == 0) return names;
  char name[kMaxKeyName];
  for (DWORD index = 0;; ++index) {
    DWORD length = kMaxKeyName;
    const LONG rc =
        RegEnumKeyExA(AsKey(handle_), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

std::vector<std::string> RegKey::ValueNames() const {
  std::vector<std::string> names;
  if (handle_ == 0) return names;
  std::vector<char> name(kMaxValueName);
  for (DWORD index = 0;; ++index) {
    DWORD length = kMaxValueName;
    const LONG rc = RegEnumValueA(AsKey(handle_), index, name.data(), &length, nullptr, nullptr,
                                  nullptr, nullptr);
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name.data(), length);
  }
  return names;
}

bool RegDeleteKey(RootKey root, const std::string& path) {
  // A root key is never deleted.
  if (path.empty() || path == "\\") return false;
  const HKEY parent = RootHandle(root);
  if (parent == nullptr) return false;
  // The Windows 95 family deletes a whole tree here; only a key without subkeys may go.
  {
    const std::optional<RegKey> key = RegKey::Open(root, path, RegAccess::Read);
    if (!key) return false;
    char name[kMaxKeyName];
    DWORD length = kMaxKeyName;
    if (RegEnumKeyExA(RegKeyAccess::Get(*key), 0, name, &length, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_NO_MORE_ITEMS) {
      return false;
    }
  }
  return RegDeleteKeyA(parent, path.c_str()) == ERROR_SUCCESS;
}

}  // namespace kx::os

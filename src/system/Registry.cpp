// The registry accessor over the platform registry keys.
#include "system/Registry.h"

#include "base/LittleEndian.h"
#include "base/Text.h"

namespace kx {

namespace {

std::string JoinKeyPath(std::string_view base, std::string_view key) {
  std::string path(base);
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) {
      if (!path.empty()) path += '\\';
      path.append(key.substr(start, end - start));
    }
    start = end + 1;
  }
  return path;
}

[[noreturn]] void RaiseFor(const char* format, const std::string& name) {
  throw ERegistryException(Format(format, name.c_str()));
}

// Removes every subkey of path, deepest first, then path itself.
bool DeleteTree(os::RootKey root, const std::string& path) {
  std::vector<std::string> children;
  {
    auto key = os::RegKey::Open(root, path, os::RegAccess::All);
    if (!key) return false;
    children = key->SubKeyNames();
  }
  bool all = true;
  for (const std::string& child : children) {
    all = DeleteTree(root, path + "\\" + child) && all;
  }
  return os::RegDeleteKey(root, path) && all;
}

}  // namespace

void TRegistry::SetRootKey(os::RootKey root) {
  CloseKey();
  root_ = root;
}

std::string TRegistry::ResolvePath(const std::string& key) const {
  if (!key.empty() && key.front() == '\\') return JoinKeyPath({}, key);
  return JoinKeyPath(current_ ? currentPath_ : std::string(), key);
}

void TRegistry::SetCurrentKey(os::RegKey key, std::string path) {
  CloseKey();
  current_.emplace(std::move(key));
  currentPath_ = std::move(path);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  const std::string path = ResolvePath(key);
  std::optional<os::RegKey> opened = canCreate ? os::RegKey::Create(root_, path)
                                               : os::RegKey::Open(root_, path, os::RegAccess::All);
  if (!opened) return false;
  SetCurrentKey(std::move(*opened), path);
  return true;
}

void TRegistry::CloseKey() {
  current_.reset();
  currentPath_.clear();
}

bool TRegistry::KeyExists(const std::string& key) const {
  return os::RegKey::Open(root_, ResolvePath(key), os::RegAccess::Read).has_value();
}

bool TRegistry::DeleteKey(const std::string& key) {
  const std::string path = ResolvePath(key);
  if (path.empty()) return false;
  return DeleteTree(root_, path);
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  return current_ ? current_->SubKeyNames() : std::vector<std::string>();
}

std::vector<std::string> TRegistry::GetValueNames() const {
  return current_ ? current_->ValueNames() : std::vector<std::string>();
}

bool TRegistry::ValueExists(const std::string& name) const {
  return ReadValue(name).has_value();
}

bool TRegistry::DeleteValue(const std::string& name) {
  return current_ && current_->DeleteValue(name);
}

std::optional<os::RegValue> TRegistry::ReadValue(const std::string& name) const {
  if (!current_) return std::nullopt;
  return current_->Query(name);
}

os::RegValue TRegistry::RequireValue(const std::string& name) const {
  std::optional<os::RegValue> value = ReadValue(name);
  if (!value) RaiseFor("Failed to get data for '%s'", name);
  return std::move(*value);
}

std::string TRegistry::ReadString(const std::string& name) const {
  const std::optional<os::RegValue> value = ReadValue(name);
  if (!value) return {};
  if (value->type != os::RegType::Sz && value->type != os::RegType::ExpandSz) {
    RaiseFor("Invalid data type for '%s'", name);
  }
  return value->data.substr(0, value->data.find('\0'));
}

int32_t TRegistry::ReadInteger(const std::string& name) const {
  const os::RegValue value = RequireValue(name);
  if (value.type != os::RegType::Dword || value.data.size() < 4) {
    RaiseFor("Invalid data type for '%s'", name);
  }
  return LoadI32(value.data.data());
}

std::string TRegistry::ReadBinaryData(const std::string& name) const {
  os::RegValue value = RequireValue(name);
  if (value.type != os::RegType::Binary && value.type != os::RegType::None) {
    RaiseFor("Invalid data type for '%s'", name);
  }
  return std::move(value.data);
}

void TRegistry::WriteData(const std::string& name, uint32_t type, std::string_view data) {
  if (!current_ || !current_->Set(name, type, data)) RaiseFor("Failed to set data for '%s'", name);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  WriteData(name, os::RegType::Sz, std::string_view(value.c_str(), value.size() + 1));
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  WriteData(name, os::RegType::ExpandSz, std::string_view(value.c_str(), value.size() + 1));
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
  char bytes[4];
  StoreU32(bytes, static_cast<uint32_t>(value));
  WriteData(name, os::RegType::Dword, std::string_view(bytes, sizeof bytes));
}

void TRegistry::WriteBinaryData(const std::string& name, std::string_view bytes) {
  WriteData(name, os::RegType::Binary, bytes);
}

bool TRegistryEx::OpenKeyReadOnly(const std::string& key) {
  const std::string path = ResolvePath(key);
  std::optional<os::RegKey> opened = os::RegKey::Open(RootKey(), path, os::RegAccess::Read);
  if (!opened) return false;
  SetCurrentKey(std::move(*opened), path);
  return true;
}

}  // namespace kx

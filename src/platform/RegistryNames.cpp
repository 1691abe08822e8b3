// The names of the registry's root keys, the same on every platform.
#include "base/Text.h"
#include "platform/Registry.h"

namespace kx::os {

namespace {

struct RootInfo {
  RootKey root;
  const char* name;
  const char* shortName;
};

constexpr RootInfo kRoots[] = {
    {RootKey::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {RootKey::CurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {RootKey::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {RootKey::Users, "HKEY_USERS", "HKU"},
};

}  // namespace

const char* RootKeyName(RootKey root) {
  for (const RootInfo& info : kRoots) {
    if (info.root == root) return info.name;
  }
  return "";
}

std::optional<RootKey> RootKeyFromName(std::string_view name) {
  for (const RootInfo& info : kRoots) {
    if (SameText(name, info.name) || SameText(name, info.shortName)) return info.root;
  }
  return std::nullopt;
}

}  // namespace kx::os

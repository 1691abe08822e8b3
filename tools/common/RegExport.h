// The prefix's registry as REGEDIT4 text, and key names as users write them on the command line
// ("HKEY_LOCAL_MACHINE\Software\X", "HKLM\Software\X").
#pragma once

#include <optional>
#include <string>

#include "platform/Registry.h"

namespace kx::tools {

struct RegKeyName {
  os::RootKey root = os::RootKey::LocalMachine;
  std::string path;  // relative to the root, without a leading or trailing "\"
};

// Nothing when the text does not start with a known root name.
std::optional<RegKeyName> ParseRegKeyName(const std::string& text);
std::string FullKeyName(const RegKeyName& key);

// One value line without its line end: "Name"="text", @=dword:0000000a, "Bin"=hex:01,02 ...
// Long hex lists continue on further lines ending in "\", each line at most 80 characters
// where the name allows.
std::string FormatRegValue(const std::string& name, const os::RegValue& value);

// "REGEDIT4", a blank line, then one block per key: "[full key name]", its values in their
// order, a blank line. Subkeys follow their parent in the registry's order. Lines end in "\n".
// The whole registry: every root key.
std::string ExportRegistry();
// One key and its subkeys; nothing when the key does not exist.
std::optional<std::string> ExportRegistryKey(const RegKeyName& key);

}  // namespace kx::tools

// What the Linux registry offers beyond the Win32 shape: a value changed from its old content
// in one transaction, so that two processes appending to the same value lose nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Registry.h"

namespace kx::os::posix {

using RegValueChange = std::function<std::optional<RegValue>(const std::optional<RegValue>&)>;

// Calls change with the value's current content (nothing when it is missing) inside one write
// transaction and stores what it returns; nothing returned deletes the value. The key and its
// parents are created when missing. False when the registry cannot be written; exceptions
// thrown by change cancel the transaction and pass through.
bool UpdateRegistryValue(RootKey root, const std::string& path, const std::string& name,
                         const RegValueChange& change);

}  // namespace kx::os::posix

// What the Linux programs (the tools) use of the host beyond the Win32 shape: host paths given by
// the user, the prefix's own drives, files removed when a signal ends the process, why a module
// cannot be read, and a registry value changed in one transaction. Only the Linux platform
// layer implements these; the tools are built on Linux only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Registry.h"

namespace kx::os {

// Lets this process name host files by their host paths ("/a/b", "a/b"), as the tools do for the
// files their user gives them. A setup never does.
void AcceptHostPaths(bool accept);

// True when the Windows path lies on one of the prefix's own drive folders (not on the setup
// module's drive nor on the host drive).
bool OnPrefixDrive(const std::string& windowsPath);

// The host path of a Windows path that must map (the prefix's own folders); raises otherwise.
std::string ToHostPath(const std::string& windowsPath);

// A host file (or an empty folder) deleted when SIGINT, SIGTERM or SIGHUP ends the process: a
// slot to give back to UnwatchHostFile (-1 when none was free, which UnwatchHostFile ignores).
int WatchHostFile(const std::string& host);
void UnwatchHostFile(int slot);

// Why the host file cannot be loaded as a data module, in words for the user naming it as given;
// empty when it can be loaded.
std::string ModuleProblem(const std::string& hostPath);

using RegValueChange = std::function<std::optional<RegValue>(const std::optional<RegValue>&)>;

// Calls change with the value's current content (nothing when it is missing) inside one write
// transaction and stores what it returns; nothing returned deletes the value. The key and its
// parents are created when missing. False when the registry cannot be written; exceptions
// thrown by change cancel the transaction and pass through.
bool UpdateRegistryValue(RootKey root, const std::string& path, const std::string& name,
                         const RegValueChange& change);

}  // namespace kx::os

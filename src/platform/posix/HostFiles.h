// Windows file rules on host paths, shared by the parts of the Linux platform layer that have
// mapped a path already (files, profiles, MoveFileEx).
#pragma once

#include <cstdint>
#include <string>

namespace kx::os::posix {

// The Windows attribute bits of an existing file or folder; FileAttr::Invalid when missing.
uint32_t HostAttributes(const std::string& host);
// Sets the Windows attribute bits of an existing file or folder.
bool SetHostAttributes(const std::string& host, uint32_t attributes);
// True when another process holds an fcntl write lock on the file: it is in use.
bool InUseByOther(const std::string& host);
// True when an existing file could be opened for writing: not read-only, not in use.
bool HostFileWritable(const std::string& host);

}  // namespace kx::os::posix

// What the stgtool commands share: opening a storage by host path with a clear error, the flag
// names, and safe output names.
#pragma once

#include <memory>
#include <string>

#include "streams/qvFileStg.h"

namespace kx::tools {

// The absolute host path of a path given on the command line.
std::string HostPath(const std::string& path);

// Opens the storage at a host path (read only unless writable); raises ToolError with the
// storage's result text.
std::unique_ptr<TqvFileStg> OpenStorage(const std::string& path, const std::string& password,
                                        bool writable);

// "Protected Encrypted Packed Scrambled AutoCompact", or "none".
std::string FlagNames(uint8_t flags);
// "1.0", "1.1"
std::string VersionText(uint16_t version);

// True when a stored name can be used as a file name in the output folder (no folder parts).
bool SafeOutputName(const std::string& name);

}  // namespace kx::tools

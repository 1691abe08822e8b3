// What the stgtool commands share: opening a storage by host path with a clear error, the flag
// names, and safe output names.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "common/Cli.h"
#include "streams/qvFileStg.h"

namespace kx::tools {

// The absolute host path of a path given on the command line.
std::string HostPath(const std::string& path);

// The password options every command that opens a storage accepts.
inline const std::set<std::string> kPasswordOptions = {"--password", "--password-file"};

// Opens the storage at a host path (read only unless writable); raises ToolError with the
// storage's result text. The password comes from --password or --password-file; a protected
// storage opened without one takes KX_PASSWORD or asks for it on the terminal.
std::unique_ptr<TqvFileStg> OpenStorage(const std::string& path, const Args& args, bool writable);

// "Protected Encrypted Packed Scrambled AutoCompact", or "none".
std::string FlagNames(uint8_t flags);
// "1.0", "1.1"
std::string VersionText(uint16_t version);

// True when a stored name can be used as a file name in the output folder (no folder parts).
bool SafeOutputName(const std::string& name);

}  // namespace kx::tools

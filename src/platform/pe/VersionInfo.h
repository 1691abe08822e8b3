// The version resource (VS_VERSIONINFO): reading its fixed file version and building a minimal
// one for tools and tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/Modules.h"

namespace kx::pe {

// The file version of the fixed file information (major.minor from dwFileVersionMS,
// release.build from dwFileVersionLS); nothing when the resource is malformed.
std::optional<os::FileVersion> ParseFileVersion(std::span<const uint8_t> resource);

// A version resource with the given file and product version, the named strings (for example
// "FileDescription") in a U.S. English / Unicode string table, and a matching translation entry.
// "FileVersion" is added from the version unless strings name it.
std::string BuildVersionResource(
    const os::FileVersion& version,
    const std::vector<std::pair<std::string, std::string>>& strings = {});

}  // namespace kx::pe

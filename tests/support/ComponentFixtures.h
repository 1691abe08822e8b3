// Fixtures of the component setup built with the project's own writers: storage files and DLLs
// that carry a file version.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Modules.h"

namespace kx::test {

// The bytes of a storage file holding the named files (stored as they are, not packed, unless
// packed is set).
std::string BuildStorage(const std::vector<std::pair<std::string, std::string>>& files,
                         bool packed = false);

// A resource-only DLL whose version resource gives version.
std::string BuildVersionedDll(const os::FileVersion& version);

// size bytes that do not compress.
std::string NoiseBytes(size_t size, uint32_t seed = 1);

}  // namespace kx::test

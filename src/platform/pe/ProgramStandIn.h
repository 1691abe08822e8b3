// Stand-ins of built-in programs: a resource-only module that takes the place of a Windows
// program inside a prefix on Linux and names the native program that runs in its place. It
// carries the program's version resource, so that versions can be compared as on Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/Modules.h"

namespace kx::pe {

// The RCDATA resource of a stand-in: the native program's name, a plain file name.
inline constexpr const char* kStandInResource = "KX_NATIVE_PROGRAM";

// A stand-in module for the native program `program`, with a version resource of `version`
// whose "FileDescription" is description. Raises kx::Exception for a name that is not a plain
// file name.
std::string BuildProgramStandIn(const std::string& program, const os::FileVersion& version,
                                const std::string& description);

// The native program a module stands in for; nothing when bytes are not a stand-in (no PE image,
// no such resource, or a name that is not a plain file name).
std::optional<std::string> ProgramStandInName(std::span<const uint8_t> bytes);

}  // namespace kx::pe

// Process environment and start-up of the platform layer.
#pragma once

#include <optional>
#include <string>

namespace kx::os {

std::optional<std::string> GetEnv(const char* name);

// Prepares the platform for a run (on Linux: the prefix is created and seeded when new).
void Initialize();

}  // namespace kx::os

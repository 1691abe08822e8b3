// Environment and start-up on Linux.
#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/Environment.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/Signals.h"
#include "platform/posix/WinInetModule.h"

namespace kx::os {

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

uint32_t RandomNumber() {
  std::random_device device;  // one per call: a device is not promised to be thread-safe
  return std::uniform_int_distribution<uint32_t>()(device);
}

void SetProgramImage(const std::string& modulePath) {
  // The module comes from kxsetup's own command line: a host path.
  std::filesystem::path path(modulePath);
  if (path.is_relative()) path = std::filesystem::current_path() / path;
  posix::SetProgramImage(path.lexically_normal().string());
}

void Initialize() {
  posix::InstallTerminationCleanup();
  posix::RegisterWinInet();
  posix::EnsurePrefix();
}

}  // namespace kx::os

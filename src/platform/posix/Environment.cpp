// Environment and start-up on Linux.
#include <cstdlib>

#include "platform/Environment.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/WinInetModule.h"

namespace kx::os {

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SetProgramImage(const std::string& modulePath) {
  posix::SetProgramImage(posix::ToHostPath(modulePath));
}

void Initialize() {
  posix::RegisterWinInet();
  posix::EnsurePrefix();
}

}  // namespace kx::os

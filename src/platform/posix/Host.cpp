// The host facilities of the Linux programs, handed on to the parts of the Linux platform layer
// that own them.
#include "platform/Host.h"

#include "platform/posix/HostModules.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/RegistryStore.h"
#include "platform/posix/Signals.h"

namespace kx::os {

void AcceptHostPaths(bool accept) {
  posix::AcceptHostPaths(accept);
}

bool OnPrefixDrive(const std::string& windowsPath) {
  return posix::OnPrefixDrive(windowsPath);
}

std::string ToHostPath(const std::string& windowsPath) {
  return posix::ToHostPath(windowsPath);
}

int WatchHostFile(const std::string& host) {
  return posix::WatchHostFile(host);
}

void UnwatchHostFile(int slot) {
  posix::UnwatchHostFile(slot);
}

std::string ModuleProblem(const std::string& hostPath) {
  return posix::ModuleProblem(hostPath);
}

bool UpdateRegistryValue(RootKey root, const std::string& path, const std::string& name,
                         const RegValueChange& change) {
  return posix::UpdateRegistryValue(root, path, name, change);
}

}  // namespace kx::os

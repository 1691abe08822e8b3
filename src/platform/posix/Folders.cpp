// The system's folders inside the prefix.
#include <unistd.h>

#include <climits>
#include <mutex>

#include "platform/Folders.h"
#include "platform/posix/Prefix.h"

namespace kx::os {

namespace posix {

namespace {
std::mutex imageMutex;
std::string programImage;
}  // namespace

std::string ProgramImage() {
  std::lock_guard lock(imageMutex);
  if (!programImage.empty()) return programImage;
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

void SetProgramImage(const std::string& hostPath) {
  std::lock_guard lock(imageMutex);
  programImage = hostPath;
}

}  // namespace posix

std::string GetWindowsDirectory() {
  posix::EnsurePrefix();
  return posix::kWindowsDir;
}

std::string GetSystemDirectory() {
  posix::EnsurePrefix();
  return posix::kSystemDir;
}

std::string GetTempPath() {
  posix::EnsurePrefix();
  return posix::kTempDir;
}

std::string GetModuleFileName() {
  return posix::ToWindowsPath(posix::ProgramImage()).value_or(std::string());
}

std::optional<std::string> GetSpecialFolder(int csidl) {
  posix::EnsurePrefix();
  switch (csidl) {
    case Csidl::Desktop:
      return std::string(posix::kDesktopDir);
    case Csidl::Programs:
      return std::string(posix::kProgramsDir);
    case Csidl::SendTo:
      return std::string(posix::kSendToDir);
    case Csidl::StartMenu:
      return std::string(posix::kStartMenuDir);
    default:
      return std::nullopt;
  }
}

}  // namespace kx::os

// Processes, time and the platform family.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kx::os {

namespace Show {
constexpr int Hide = 0;
constexpr int Normal = 1;
constexpr int Show = 5;
}  // namespace Show

// A started process; its handle is closed when destroyed.
class Process {
 public:
  Process(Process&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  Process& operator=(Process&& other) noexcept {
    if (this != &other) {
      Process old(handle_);  // releases the handle held so far
      handle_ = other.handle_;
      other.handle_ = 0;
    }
    return *this;
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // CreateProcessA of a command line (program and arguments in Windows quoting), inheriting
  // handles and environment, in workingDir. Nothing when it cannot be started.
  static std::optional<Process> Create(const std::string& commandLine,
                                       const std::string& workingDir, int showCommand);

  void WaitForInputIdle(uint32_t milliseconds);
  // GetExitCodeProcess: false when the code cannot be read; 259 (STILL_ACTIVE) while running.
  bool GetExitCode(uint32_t& code);
  // WaitForSingleObject with a time-out: true when the process has ended.
  bool Wait(uint32_t milliseconds);

  static constexpr uint32_t kStillActive = 259;

 private:
  explicit Process(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = 0;
};

// ShellExecuteA(no owner, verb, file, parameters, directory, show): false when it fails.
bool ShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory, int showCommand);

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t GetTickCount();
// WaitForSingleObject on the own process handle with a time-out: a plain sleep.
void WaitOnSelf(uint32_t milliseconds);

// GetVersionExA reports the NT platform (VER_PLATFORM_WIN32_NT).
bool IsWindowsNT();

}  // namespace kx::os

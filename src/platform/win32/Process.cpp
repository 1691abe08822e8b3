// Processes over CreateProcessA: starting a command line, waiting and exit codes; ShellExecuteA,
// the tick count, a plain wait and the platform family.
#include "platform/win32/Win32Api.h"
// Windows headers first: Win32Api.h removes the name macros they define.
#include <vector>

#include "platform/Process.h"
#include "platform/win32/Handles.h"

namespace kx::os {

namespace {

#if defined(__i386__)
static_assert(sizeof(STARTUPINFOA) == 68);
#endif

HANDLE AsHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

const char* OrNull(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

}  // namespace

Process::~Process() {
  // Closing the handle leaves the program running.
  if (handle_ != 0) CloseHandle(AsHandle(handle_));
}

std::optional<Process> Process::Create(const std::string& commandLine,
                                       const std::string& workingDir, int showCommand) {
  // CreateProcessA may write into the command line.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK;
  startup.wShowWindow = static_cast<WORD>(showCommand);
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr,
                      OrNull(workingDir), &startup, &info)) {
    return std::nullopt;
  }
  const win32::KernelHandle thread(info.hThread);
  return Process(reinterpret_cast<intptr_t>(info.hProcess));
}

void Process::WaitForInputIdle(uint32_t milliseconds) {
  if (handle_ != 0) ::WaitForInputIdle(AsHandle(handle_), milliseconds);
}

bool Process::GetExitCode(uint32_t& code) {
  DWORD exitCode = 0;
  if (handle_ == 0 || !GetExitCodeProcess(AsHandle(handle_), &exitCode)) return false;
  code = exitCode;
  return true;
}

bool Process::Wait(uint32_t milliseconds) {
  return handle_ != 0 && WaitForSingleObject(AsHandle(handle_), milliseconds) == WAIT_OBJECT_0;
}

bool ShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory, int showCommand) {
  const HINSTANCE result = ShellExecuteA(nullptr, OrNull(verb), file.c_str(), OrNull(parameters),
                                         OrNull(directory), showCommand);
  // Values above 32 mean success.
  return reinterpret_cast<intptr_t>(result) > 32;
}

uint32_t GetTickCount() {
  return ::GetTickCount();
}

void WaitOnSelf(uint32_t milliseconds) {
  // The own process never ends while it waits: this times out.
  WaitForSingleObject(GetCurrentProcess(), milliseconds);
}

bool IsWindowsNT() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

}  // namespace kx::os

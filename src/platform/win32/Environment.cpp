// The environment, the user's number separators and start-up on Windows.
// rand_s is declared only on request; the runtime supplies it on Windows versions whose system
// library lacks it.
#define _CRT_RAND_S
#include "platform/win32/Win32Api.h"
// Windows headers first: Win32Api.h removes the name macros they define.
#include <cstdlib>
#include <vector>

#include "base/KxError.h"
#include "platform/Environment.h"
#include "platform/win32/SystemLibrary.h"

namespace kx::os {

namespace {

// One item of the user's locale; nothing when it cannot be read.
std::optional<std::string> LocaleItem(LCTYPE item) {
  const int needed = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::vector<char> buffer(static_cast<size_t>(needed));
  const int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer.data(), needed);
  if (n <= 0) return std::nullopt;
  return std::string(buffer.data());  // n counts the terminating zero
}

}  // namespace

uint32_t RandomNumber() {
  unsigned value = 0;
  if (rand_s(&value) != 0) throw Exception("The system gave no random number");
  return value;
}

std::optional<std::string> GetEnv(const char* name) {
  if (name == nullptr) return std::nullopt;
  std::vector<char> buffer(256);
  // The value may change between calls; a too small buffer is answered with the size needed.
  for (int attempt = 0; attempt < 4; ++attempt) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      // A variable set to an empty text also gives 0, without the error.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n);
  }
  return std::nullopt;
}

NumberSeparators GetNumberSeparators() {
  NumberSeparators separators{",", "."};
  // A locale that groups with nothing keeps that choice; a decimal separator is never empty.
  if (std::optional<std::string> thousands = LocaleItem(LOCALE_STHOUSAND)) {
    separators.thousands = *thousands;
  }
  if (std::optional<std::string> decimal = LocaleItem(LOCALE_SDECIMAL);
      decimal && !decimal->empty()) {
    separators.decimal = *decimal;
  }
  return separators;
}

void SetProgramImage(const std::string&) {
  // The setup is the program itself: its own file is what GetModuleFileNameA reports.
}

std::string GetCommandLine() {
  const char* line = GetCommandLineA();
  return line != nullptr ? std::string(line) : std::string();
}

void Initialize() {
  // Modules are never taken from the current folder or the program's folder (a downloaded setup
  // usually sits among other downloads).
  win32::HardenDllSearch();
}

}  // namespace kx::os

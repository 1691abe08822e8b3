// Loading the system's own libraries by their full path in the System32 folder, so that a file
// of the same name planted beside the setup (or in the current folder) is never loaded.
#pragma once

#include <string>

#include "platform/win32/Win32Api.h"

namespace kx::os::win32 {

// The full path of name in the system folder.
std::string SystemLibraryPath(const char* name);

// A system library loaded from the system folder once and kept for the life of the process;
// null when it cannot be loaded.
HMODULE SystemLibrary(const char* name);

// An entry point of a system library (see SystemLibrary); null when either is missing.
template <typename Function>
Function SystemFunction(const char* library, const char* name) {
  HMODULE module = SystemLibrary(library);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// Restricts the DLL search of the process: SetDefaultDllDirectories(System32 only) where the
// system has it, and SetDllDirectoryA("") to take the current folder out of the search.
void HardenDllSearch();

}  // namespace kx::os::win32

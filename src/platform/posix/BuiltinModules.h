// Modules built into the program on Linux: Module::Load finds them by file name before it tries
// to load a shared object (for example a "wininet.dll" that forwards to libcurl).
#pragma once

#include <string>

namespace kx::os::posix {

// Gives the address of an entry point of a built-in module, or null.
using BuiltinLookup = void* (*)(const char* entryName);

// Registers (or replaces) the module that Load gives for any path whose file name is dllName,
// compared without regard to case. A null lookup takes the module away again.
void RegisterBuiltinModule(const std::string& dllName, BuiltinLookup lookup);

}  // namespace kx::os::posix

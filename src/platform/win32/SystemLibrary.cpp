// System libraries by their System32 path, and the restricted DLL search of the process.
#include "platform/win32/SystemLibrary.h"

#include <map>

#include "platform/Sync.h"

namespace kx::os::win32 {

std::string SystemLibraryPath(const char* name) {
  char folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  std::string path = length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string();
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + name;
}

HMODULE SystemLibrary(const char* name) {
  static Mutex mutex;
  static std::map<std::string, HMODULE> loaded;
  std::lock_guard lock(mutex);
  const auto found = loaded.find(name);
  if (found != loaded.end()) return found->second;
  const std::string path = SystemLibraryPath(name);
  // LOAD_WITH_ALTERED_SEARCH_PATH: the library's own imports are searched beside it.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  loaded.emplace(name, module);
  return module;
}

void HardenDllSearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
  constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  // Windows 8 and later, and Windows 7 and Vista with update KB2533623.
  if (auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
          reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories"))))
    setDefault(kSearchSystem32);
  // Windows XP SP1 and later.
  if (auto setDirectory = reinterpret_cast<SetDllDirectoryFn>(
          reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA"))))
    setDirectory("");
}

}  // namespace kx::os::win32

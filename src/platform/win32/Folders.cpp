// The system's folders: Windows, system and temporary folders, the program's own file and the
// shell's special folders.
#include "platform/win32/Win32Api.h"
// Windows headers first: Win32Api.h removes the name macros they define.
#include <memory>
#include <vector>

#include "platform/Folders.h"
#include "platform/win32/Handles.h"

namespace kx::os {

namespace {

// For the folder functions that return the length written, or the size needed (terminator
// included) when the buffer is too small, or 0 on failure.
template <typename Fill>
std::string FolderPath(Fill fill) {
  std::vector<char> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const UINT n = fill(buffer.data(), static_cast<UINT>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
  return {};
}

// Frees an item identifier list with the shell's allocator.
struct IdListFree {
  void operator()(ITEMIDLIST* list) const {
    win32::ComRef<IMalloc> allocator;
    if (SHGetMalloc(reinterpret_cast<IMalloc**>(allocator.Receive())) == S_OK) {
      allocator->Free(list);
    }
  }
};

}  // namespace

std::string GetWindowsDirectory() {
  return FolderPath([](char* buffer, UINT size) { return GetWindowsDirectoryA(buffer, size); });
}

std::string GetSystemDirectory() {
  return FolderPath([](char* buffer, UINT size) { return GetSystemDirectoryA(buffer, size); });
}

std::string GetTempPath() {
  std::string path = FolderPath([](char* buffer, UINT size) {
    return static_cast<UINT>(GetTempPathA(static_cast<DWORD>(size), buffer));
  });
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

std::string GetModuleFileName() {
  // GetModuleFileNameA cuts the name to the buffer and returns its size when it does not fit.
  std::vector<char> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 6; ++attempt) {
    const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

std::optional<std::string> GetSpecialFolder(int csidl) {
  ITEMIDLIST* raw = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, csidl, &raw) != S_OK || raw == nullptr) {
    return std::nullopt;
  }
  const std::unique_ptr<ITEMIDLIST, IdListFree> list(raw);
  char path[MAX_PATH] = {};
  if (!SHGetPathFromIDListA(list.get(), path)) return std::nullopt;
  return std::string(path);
}

}  // namespace kx::os

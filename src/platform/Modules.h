// Modules (executables and DLLs): loading as code or as a data file, exported entry points,
// resources, file version resources, and the calling conventions of plug-in entry points.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace kx::os {

namespace ResType {
constexpr int Icon = 3;
constexpr int Dialog = 5;
constexpr int RcData = 10;
constexpr int GroupIcon = 14;
constexpr int Version = 16;
}  // namespace ResType

// A resource name: a text (matched without regard to case) or a number.
using ResName = std::variant<std::string, uint16_t>;

class Module {
 public:
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  // LoadLibraryA: a module whose code can run (its entry points can be called).
  static std::optional<Module> Load(const std::string& path);
  // LoadLibraryExA with LOAD_LIBRARY_AS_DATAFILE: resources only.
  static std::optional<Module> LoadAsData(const std::string& path);
  // The running program's own module; not released.
  static Module& Self();

  void* GetProcAddress(const char* name) const;
  // The system's handle of the module (an HMODULE on Windows, what dialog templates are loaded
  // from; the dlopen handle or null on Linux).
  void* NativeHandle() const;
  // FindResourceA + LoadResource + SizeofResource: the bytes stay valid while the module lives.
  std::optional<std::span<const uint8_t>> FindResource(const ResName& name, int type) const;

 private:
  struct Impl;
  explicit Module(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Calls a plug-in hook: bool hook(char* buffer), the buffer in EAX and the result in AL on
// 32-bit Windows.
bool CallHook(void* entry, char* buffer);
// Calls DllRegisterServer / DllUnregisterServer: HRESULT (stdcall, no arguments).
int32_t CallServerEntry(void* entry);

struct FileVersion {
  uint16_t major = 0, minor = 0, release = 0, build = 0;
  // Ordered part by part, major first: 1.10.0.0 is newer than 1.9.5.0.
  auto operator<=>(const FileVersion&) const = default;
};
// The fixed file version of a file's version resource; nothing when it has none.
std::optional<FileVersion> GetFileVersion(const std::string& path);

}  // namespace kx::os

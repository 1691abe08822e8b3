// Modules over the Win32 loader: code and data-file modules, entry points, resources, version
// resources, and the calling conventions of plug-in entry points on 32-bit Windows.
#include "platform/win32/Win32Api.h"
// Windows headers first: Win32Api.h removes the name macros they define.
#include <memory>
#include <vector>

#include "platform/Modules.h"
#include "platform/win32/SystemLibrary.h"

namespace kx::os {

namespace {

constexpr DWORD kFixedInfoSignature = 0xFEEF04BD;

// The version library is loaded from the system folder when first needed: imported, it would be
// looked for beside the program first.
using GetFileVersionInfoSizeFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
using GetFileVersionInfoFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
using VerQueryValueFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);

}  // namespace

struct Module::Impl {
  ~Impl() {
    if (owned && handle != nullptr) FreeLibrary(handle);
  }

  HMODULE handle = nullptr;
  bool owned = true;      // false for the program's own module
  bool dataOnly = false;  // loaded as a data file: no entry points
};

Module::Module(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Module::Module(Module&& other) noexcept = default;
Module& Module::operator=(Module&& other) noexcept = default;
Module::~Module() = default;

std::optional<Module> Module::Load(const std::string& path) {
  // A bare name is a system library: it is taken from the system folder only.
  const bool bare = path.find_first_of("\\/:") == std::string::npos;
  const HMODULE handle =
      LoadLibraryA(bare ? win32::SystemLibraryPath(path.c_str()).c_str() : path.c_str());
  if (handle == nullptr) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->handle = handle;
  return Module(std::move(impl));
}

std::optional<Module> Module::LoadAsData(const std::string& path) {
  const HMODULE handle = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (handle == nullptr) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->handle = handle;
  impl->dataOnly = true;
  return Module(std::move(impl));
}

void* Module::NativeHandle() const {
  return impl_->handle;
}

Module& Module::Self() {
  static Module self = [] {
    auto impl = std::make_unique<Impl>();
    impl->handle = GetModuleHandleA(nullptr);
    impl->owned = false;
    return Module(std::move(impl));
  }();
  return self;
}

void* Module::GetProcAddress(const char* name) const {
  if (impl_ == nullptr || impl_->dataOnly || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(impl_->handle, name));
}

std::optional<std::span<const uint8_t>> Module::FindResource(const ResName& name, int type) const {
  if (impl_ == nullptr || type < 0 || type > 0xFFFF) return std::nullopt;
  const char* typeId = MAKEINTRESOURCEA(type);
  HRSRC found = nullptr;
  if (const auto* text = std::get_if<std::string>(&name)) {
    found = FindResourceA(impl_->handle, text->c_str(), typeId);
  } else {
    found = FindResourceA(impl_->handle, MAKEINTRESOURCEA(std::get<uint16_t>(name)), typeId);
  }
  if (found == nullptr) return std::nullopt;
  const HGLOBAL loaded = LoadResource(impl_->handle, found);
  const DWORD size = SizeofResource(impl_->handle, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return std::nullopt;
  return std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size);
}

bool CallHook(void* entry, char* buffer) {
#if defined(__i386__)
  // The hooks take their argument in EAX and return their result in AL.
  using Hook = bool(__attribute__((regparm(1)))*)(char*);
#else
  using Hook = bool (*)(char*);
#endif
  return reinterpret_cast<Hook>(entry)(buffer);
}

int32_t CallServerEntry(void* entry) {
  using ServerEntry = HRESULT(__stdcall*)();
  return static_cast<int32_t>(reinterpret_cast<ServerEntry>(entry)());
}

std::optional<FileVersion> GetFileVersion(const std::string& path) {
  const auto getSize =
      win32::SystemFunction<GetFileVersionInfoSizeFn>("version.dll", "GetFileVersionInfoSizeA");
  const auto getInfo =
      win32::SystemFunction<GetFileVersionInfoFn>("version.dll", "GetFileVersionInfoA");
  const auto query = win32::SystemFunction<VerQueryValueFn>("version.dll", "VerQueryValueA");
  if (!getSize || !getInfo || !query) return std::nullopt;
  DWORD ignored = 0;
  const DWORD size = getSize(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<uint8_t> block(size);
  if (!getInfo(path.c_str(), 0, size, block.data())) return std::nullopt;
  void* data = nullptr;
  UINT length = 0;
  char root[] = "\\";
  if (!query(block.data(), root, &data, &length) || data == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(data);
  if (fixed->dwSignature != kFixedInfoSignature) return std::nullopt;
  return FileVersion{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                     HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
}

}  // namespace kx::os

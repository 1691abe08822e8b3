// Shell links through the shell's COM object: IShellLinkA setters and IPersistFile::Save. Each
// link object keeps COM initialised on its thread for its lifetime, so links work on any thread.
#include "platform/win32/Win32Api.h"
// Windows headers first: Win32Api.h removes the name macros they define.
#include <vector>

#include "platform/ShellLink.h"
#include "platform/win32/Handles.h"

namespace kx::os {

namespace {

// The path as UTF-16 for IPersistFile, converted from the ANSI code page; empty on failure.
std::wstring WidePath(const std::string& path) {
  const int needed = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (needed <= 0) return {};
  std::vector<wchar_t> wide(static_cast<size_t>(needed));
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), needed) != needed) return {};
  return std::wstring(wide.data());
}

// CoInitialize for the lifetime of the object; balanced by CoUninitialize when it succeeded
// (also when COM was already initialised on the thread). A thread in the multithreaded
// apartment refuses the change, and the shell link object works there as it is.
class ComApartment {
 public:
  ComApartment() : initialised_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComApartment() {
    if (initialised_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_;
};

class Win32ShellLink final : public ShellLink {
 public:
  Win32ShellLink(std::unique_ptr<ComApartment> apartment, win32::ComRef<IShellLinkA> link)
      : apartment_(std::move(apartment)), link_(std::move(link)) {}

  bool SetArguments(const std::string& arguments) override {
    return SUCCEEDED(link_->SetArguments(arguments.c_str()));
  }
  bool SetDescription(const std::string& description) override {
    return SUCCEEDED(link_->SetDescription(description.c_str()));
  }
  bool SetIconLocation(const std::string& path, int32_t index) override {
    return SUCCEEDED(link_->SetIconLocation(path.c_str(), index));
  }
  bool SetPath(const std::string& target) override {
    return SUCCEEDED(link_->SetPath(target.c_str()));
  }
  bool SetWorkingDirectory(const std::string& folder) override {
    return SUCCEEDED(link_->SetWorkingDirectory(folder.c_str()));
  }
  bool SetHotkey(uint16_t hotkey) override { return SUCCEEDED(link_->SetHotkey(hotkey)); }

  bool Save(const std::string& path) override {
    if (path.empty()) return false;
    const std::wstring wide = WidePath(path);
    if (wide.empty()) return false;
    win32::ComRef<IPersistFile> file;
    if (FAILED(link_->QueryInterface(IID_IPersistFile, file.Receive())) || !file) return false;
    return SUCCEEDED(file->Save(wide.c_str(), TRUE));
  }

 private:
  // Declared first: COM is given up only after the interface is released.
  std::unique_ptr<ComApartment> apartment_;
  win32::ComRef<IShellLinkA> link_;
};

}  // namespace

std::unique_ptr<ShellLink> ShellLink::Create() {
  auto apartment = std::make_unique<ComApartment>();
  win32::ComRef<IShellLinkA> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              link.Receive())) ||
      !link) {
    return nullptr;
  }
  return std::make_unique<Win32ShellLink>(std::move(apartment), std::move(link));
}

}  // namespace kx::os

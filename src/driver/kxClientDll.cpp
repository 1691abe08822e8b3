// The client plug-in wrapper.
#include "driver/kxClientDll.h"

#include <cstring>

#include "base/KxError.h"

namespace kx {

namespace {

// Indexed by the Hook values, so this list must stay in the order of the enum; kHookCount sizes
// the array.
constexpr const char* kHookNames[TClientDll::kHookCount] = {
    "BeforeTerminate",     "BeforeExecute",         "AfterExecute",
    "BeforeGetPassword",   "AfterGetPassword",      "BeforeAcceptLicense",
    "AfterAcceptLicense",  "BeforeGetTargetFolder", "AfterGetTargetFolder",
    "BeforeExtractFiles",  "AfterExtractFiles",     "BeforeExecuteCommand",
    "AfterExecuteCommand", "BeforeDeleteTempFiles", "AfterDeleteTempFiles",
};

// Copies text into a zero-terminated buffer, cut to kMaxPath characters.
void CopyToBuffer(std::array<char, TClientDll::kMaxPath + 1>& buffer, const std::string& text) {
  // Zeroing first leaves every byte after the text zero, the last one included; a text of 300
  // characters keeps its first 260 and byte 260 stays zero.
  buffer.fill('\0');
  std::memcpy(buffer.data(), text.data(), std::min(text.size(), TClientDll::kMaxPath));
}

std::string FromBuffer(const std::array<char, TClientDll::kMaxPath + 1>& buffer) {
  // strnlen stops at 260, so a buffer with no zero in its first 260 bytes still gives 260
  // characters.
  return std::string(buffer.data(), strnlen(buffer.data(), TClientDll::kMaxPath));
}

}  // namespace

const char* TClientDll::HookName(Hook hook) {
  // hook must lie below kHookCount.
  return kHookNames[hook];
}

std::string TClientDll::VetoReason(Hook hook) {
  return std::string("the plug-in's ") + kHookNames[hook] + " hook returned false (a veto)";
}

bool TClientDll::LoadHooks(const std::string& path) {
  module_ = os::Module::Load(path);
  if (!module_) return false;
  for (int i = 0; i < kHookCount; ++i)
    hooks_[i] = module_->GetProcAddress(kHookNames[i]);
  fileNameHook_ = module_->GetProcAddress(kFileNameHook);
  return true;
}

bool TClientDll::CallHook(Hook hook) {
  if (!module_ || hooks_[hook] == nullptr) return true;
  // The plug-in may leave anything in the buffer; it must stay a terminated text.
  FolderBuffer[kMaxPath] = '\0';
  const bool goOn = os::CallHook(hooks_[hook], FolderBuffer.data());
  FolderBuffer[kMaxPath] = '\0';
  if (goOn) return true;
  // With VetoTolerant, a veto is returned as false instead of thrown.
  if (VetoTolerant) return false;
  throw EAbort(VetoReason(hook));
}

bool TClientDll::CallFileNameHook(std::string& path) {
  if (!module_ || fileNameHook_ == nullptr) return true;
  // A buffer of its own: FolderBuffer is left as it is.
  std::array<char, kMaxPath + 1> buffer;
  CopyToBuffer(buffer, path);
  const bool extract = os::CallHook(fileNameHook_, buffer.data());
  buffer[kMaxPath] = '\0';
  // path is rewritten only when the file is extracted; a skip leaves it untouched.
  if (extract) path = FromBuffer(buffer);
  return extract;
}

std::string TClientDll::Folder() const {
  return FromBuffer(FolderBuffer);
}

void TClientDll::SetFolder(const std::string& folder) {
  CopyToBuffer(FolderBuffer, folder);
}

}  // namespace kx

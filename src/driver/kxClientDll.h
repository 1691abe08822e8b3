// TClientDll: the client plug-in wrapper. Loads the plug-in, looks up its hooks and calls them;
// a hook's veto ends the whole run through the silent abort.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/Modules.h"

namespace kx {

class TClientDll {
 public:
  // The hooks, in the order of their export names.
  enum Hook {
    BeforeTerminate,
    BeforeExecute,
    AfterExecute,
    BeforeGetPassword,
    AfterGetPassword,
    BeforeAcceptLicense,
    AfterAcceptLicense,
    BeforeGetTargetFolder,
    AfterGetTargetFolder,
    BeforeExtractFiles,
    AfterExtractFiles,
    BeforeExecuteCommand,
    AfterExecuteCommand,
    BeforeDeleteTempFiles,
    AfterDeleteTempFiles,
    kHookCount
  };
  static const char* HookName(Hook hook);
  // "the plug-in's <hook> hook returned false (a veto)": why a veto ended the run.
  static std::string VetoReason(Hook hook);
  // The file-name entry point, spelt as plug-ins export it.
  static constexpr const char* kFileNameHook = "GetExtarctedFileName";
  // Paths and folders handed to a plug-in hold at most this many characters and a zero byte.
  static constexpr size_t kMaxPath = 260;

  TClientDll() { FolderBuffer.fill('\0'); }

  // Loads the plug-in and looks up every entry point; missing ones are no error.
  bool LoadHooks(const std::string& path);
  bool Loaded() const { return module_.has_value(); }

  // Calls hook with FolderBuffer. True without a plug-in or without that hook; a zero answer
  // raises EAbort (or gives false when VetoTolerant is set).
  bool CallHook(Hook hook);
  // Hands path to "GetExtarctedFileName", which may rewrite it; false skips the file. True,
  // with path unchanged, without a plug-in or without that entry point.
  bool CallFileNameHook(std::string& path);

  // The one buffer every hook receives: a zero-terminated text of at most 260 characters.
  std::array<char, kMaxPath + 1> FolderBuffer;
  // The buffer's text; SetFolder copies at most 260 characters into it.
  std::string Folder() const;
  void SetFolder(const std::string& folder);

  bool VetoTolerant = false;

 private:
  std::optional<os::Module> module_;
  std::array<void*, kHookCount> hooks_{};
  void* fileNameHook_ = nullptr;
};

}  // namespace kx

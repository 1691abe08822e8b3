// TKXExtractorSL: the complete setup. Dialog library and plug-in from resources, welcome,
// password, licence, removal of earlier versions, target folder, extraction into the folder
// list, setup INF, command or locked-file report, temporary files, uninstall information and the
// final message, with the plug-in's hooks around every stage.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/StringList.h"
#include "driver/kxClientDll.h"
#include "driver/kxExtract.h"
#include "system/qvINFFiles.h"
#include "system/riVadivuInt.h"

namespace kx {

class TKXExtractorSL : public TKXExtractor {
 public:
  TKXExtractorSL();
  ~TKXExtractorSL() override;

  // Per-file operations: folder list, plug-in file names, locked files, uninstall records.
  bool PrepareFile(std::string& path, const TFileInfo& info) override;
  void ClearTargetFile(std::string& path) override;
  void FileDone(const std::string& path, const TFileInfo& info) override;
  std::string GetTargetPath(int index) override;

  bool ReadArchive(TStream& stream) override;
  // Also expands the folder macros of the header's folders into ExpandedFolders.
  bool ReadHeader() override;
  bool ConfirmStart() override;
  bool GetTargetFolder() override;
  bool Execute() override;

  virtual bool ExecuteCommand();
  virtual bool DeleteTempFiles();
  virtual bool AcceptLicense();
  virtual bool ProcessSetupInf();
  virtual bool PrepareUninstall();
  virtual bool RemovePreviousVersions();
  virtual bool SetupComponents();

  TKXHeaderSL& HeaderSL() const { return static_cast<TKXHeaderSL&>(Header()); }
  TClientDll& Plugin() { return plugin_; }
  TUninstallINF& Uninstall() { return uninstall_; }

  // The header's Folders with their folder macros expanded, as the archive was read.
  TStringList ExpandedFolders;
  TStringList TempFiles;
  std::string UninstallInfoPath;
  TStringList LockedTempNames;
  TStringList LockedTargets;

 protected:
  explicit TKXExtractorSL(std::unique_ptr<TKXHeaderSL> header);
  // Calls a hook of the plug-in; a veto raises the silent abort (or, with a veto-tolerant
  // plug-in, ends the run through Stop).
  bool CallHook(TClientDll::Hook hook) {
    return plugin_.CallHook(hook) || Stop(TClientDll::VetoReason(hook));
  }

 private:
  // A new folder inside the temporary folder that only this setup uses for the modules it
  // unpacks, so that no other program can put its own file under their names.
  std::string PrivateFolder();
  void ReleaseModules();

  TClientDll plugin_;
  TUninstallINF uninstall_;
  TSetupInfFile setupInf_;
  // The folders this setup made for the default folder before extraction that hold a folder
  // recorded for uninstall are recorded too, parents first: they are the product's, and the
  // uninstaller would leave them behind otherwise.
  void AdoptCreatedFolders(const std::string& folder);

  // The shared uninstaller is written beside the copy already there and put in its place only
  // when it is not older (FileDone).
  void PlaceUninstaller(const std::string& copy, const std::string& target);

  TStringList createdFolders_;     // made for the default folder, parents first
  std::string uninstallerCopy_;    // the temporary file being written, while one is
  std::string uninstallerTarget_;  // the uninstaller's own path, meanwhile
  std::string privateFolder_;
  std::string pluginPath_;
  std::string dialogLibraryPath_;
  std::optional<os::Module> dialogLibrary_;
};

}  // namespace kx

// TKXExtractorSL: the setup flow.
#include "driver/kxExtractSL.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "archive/SetupResources.h"
#include "base/KxError.h"
#include "base/Text.h"
#include "dialogs/DialogModule.h"
#include "dialogs/SetupDialogs.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "streams/TempFile.h"
#include "streams/Unpack.h"
#include "system/FolderMacros.h"
#include "system/LockedFiles.h"
#include "system/MessageBoxes.h"
#include "system/Paths.h"
#include "system/Processes.h"
#include "system/Texts.h"
#include "system/riVadivuInt.h"

namespace kx {

namespace {

// The "\\n" sequences are a backslash and an n; ExpandLineBreaks in ExecuteCommand turns them into
// line breaks.
constexpr const char* kLockedFilesNotice =
    "Files were extracted successfully.\\n\\nSome files are locked by system, they will \\nbe "
    "updated after you restart your machine.\\n";

// Filled by Format in RemovePreviousVersions with the product name; its only conversion is one %s.
constexpr const char* kRemovePreviousQuestion =
    "Do you want setup to remove existing %s from your system before continue? (recommended)";

// The two auxiliary resources are plain zlib streams.
constexpr TBodyFormat kPackedResource{true, 0};

}  // namespace

TKXExtractorSL::TKXExtractorSL() : TKXExtractorSL(std::make_unique<TKXHeaderSL>()) {}

TKXExtractorSL::TKXExtractorSL(std::unique_ptr<TKXHeaderSL> header)
    : TKXExtractor(std::move(header)) {
  // setupInf_ records into this object's uninstall_, so the pointer is valid for the extractor's
  // whole life.
  setupInf_.Recorder = &uninstall_;
}

TKXExtractorSL::~TKXExtractorSL() {
  ReleaseModules();
}

void TKXExtractorSL::ReleaseModules() {
  // Releasing the plug-in and the dialog library before deleting their files matters: Windows does
  // not delete the file of a loaded module.
  plugin_ = TClientDll();  // releases the plug-in
  if (dialogLibrary_) {
    // The dialog module is cleared before the library is freed, so nothing is left pointing into
    // it.
    SetDialogModule(nullptr);
    dialogLibrary_.reset();
  }
  if (!dialogLibraryPath_.empty()) os::DeleteFile(dialogLibraryPath_);
  if (!pluginPath_.empty()) os::DeleteFile(pluginPath_);
  // RemoveDirectory removes an empty folder only, so this works once both files are gone.
  if (!privateFolder_.empty()) os::RemoveDirectory(privateFolder_);
}

// Made once on first use and shared by the dialog library and the plug-in.
std::string TKXExtractorSL::PrivateFolder() {
  if (!privateFolder_.empty()) return privateFolder_;
  const std::string temp = GetTempFolder();
  // A name nobody can guess beforehand, a folder nobody else may enter.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string folder = RandomTempName(temp, ".setup");
    if (os::CreatePrivateDirectory(folder)) {
      privateFolder_ = folder;
      return privateFolder_;
    }
  }
  throw Exception("Cannot create a folder in " + temp);
}

// --- per-file operations

std::string TKXExtractorSL::GetTargetPath(int index) {
  const TFileInfo& info = Header().File(index);
  // A file with a folder index goes to that expanded folder; index -1, or an archive without
  // folders, puts it under TargetFolder.
  if (!ExpandedFolders.Empty() && info.FolderIndex != -1) {
    return JoinPath(ExpandedFolders.Get(info.FolderIndex), info.FileName);
  }
  return JoinPath(TargetFolder, info.FileName);
}

bool TKXExtractorSL::PrepareFile(std::string& path, const TFileInfo& info) {
  const TKXHeaderSL& header = HeaderSL();
  // The plug-in may rename the file or skip it; a false answer skips the file.
  if (header.HasOption(Option::ClientPlugin) && !plugin_.CallFileNameHook(path)) return false;
  if (ExpandedFolders.Empty() || info.FolderIndex == -1) {
    ForceDirectories(ExtractFileDir(path));
    return true;
  }
  const std::string& folder = ExpandedFolders.Get(info.FolderIndex);
  // Records the folders this run created for the target folder that are this folder or one of its
  // parents: with "C:\A" created and folder "C:\A\B\", "C:\A" is added once, because IndexOf
  // rejects duplicates.
  if (header.RecordsFolder(info.FolderIndex)) AdoptCreatedFolders(folder);
  // An entry name with a subfolder path puts the file into subfolders of its folder; they are
  // made (and recorded, parents first) together with the folder itself.
  const std::string subfolder = ExtractFileDir(info.FileName);
  // With folder "C:\App" and entry "bin\x.dll", made is "C:\App\bin".
  const std::string made = subfolder.empty() ? folder : JoinPath(folder, subfolder);
  // For a recorded folder, the folders ForceDirectories creates also go into the uninstall folder
  // list.
  const bool created = header.RecordsFolder(info.FolderIndex)
                           ? ForceDirectories(made, &uninstall_.FolderList)
                           : ForceDirectories(made);
  // Reported through the extraction loop's Abort/Retry/Ignore box.
  if (!created) throw EAbort("cannot create the folder " + made);
  return true;
}

void TKXExtractorSL::AdoptCreatedFolders(const std::string& folder) {
  const std::string path = ExcludeTrailingBackslash(folder);
  for (const std::string& created : createdFolders_) {
    const bool covers =
        SameText(path, created) || (path.size() > created.size() && path[created.size()] == '\\' &&
                                    SameText(path.substr(0, created.size()), created));
    if (covers && uninstall_.FolderList.IndexOf(created) < 0) uninstall_.FolderList.Add(created);
  }
}

void TKXExtractorSL::ClearTargetFile(std::string& path) {
  // An existing uninstaller is not overwritten in place: the loop writes a temporary copy in the
  // same folder, and FileDone puts it in place through PlaceUninstaller.
  if (IsUninstallerPath(path) && os::FileExists(path)) {
    if (uninstallerCopy_.empty()) {
      // The copy's name is made once; FileDone clears it, and a Retry before that reuses the same
      // name.
      uninstallerCopy_ = MakeTempName(ExtractFilePath(path));
      TempFiles.Add(uninstallerCopy_);  // gone at the end unless it takes the old one's place
    }
    uninstallerTarget_ = path;
    path = uninstallerCopy_;  // a Retry writes the same file again
    return;
  }
  // Every other target goes to PrepareLockedFile, together with the lists that collect locked
  // targets and their temporary names.
  PrepareLockedFile(path, &LockedTempNames, &LockedTargets);
}

void TKXExtractorSL::PlaceUninstaller(const std::string& copy, const std::string& target) {
  // When IsNewerCopy holds, the existing uninstaller stays, and the copy, still in TempFiles, is
  // deleted with the temporary files.
  if (IsNewerCopy(target, copy)) return;
  // Resetting the attributes to Archive keeps a read-only flag from blocking the delete.
  os::SetFileAttributes(target, os::FileAttr::Archive);
  if (os::DeleteFile(target)) {
    if (!os::MoveFile(copy, target)) throw Exception("Cannot create file " + target);
    return;
  }
  // In use: replaced at the next restart, like every locked target.
  TempFiles.Delete(TempFiles.IndexOf(copy));
  LockedTempNames.Add(copy);
  LockedTargets.Add(target);
}

void TKXExtractorSL::FileDone(const std::string& path, const TFileInfo& info) {
  std::string target = path;
  // The loop reports the copy's path; the uninstall record gets the real uninstaller path, and
  // std::exchange empties both members for the next file.
  if (!uninstallerCopy_.empty() && path == uninstallerCopy_) {
    target = std::exchange(uninstallerTarget_, {});
    PlaceUninstaller(std::exchange(uninstallerCopy_, {}), target);
  }
  if (!ExpandedFolders.Empty() && HeaderSL().RecordsFolder(info.FolderIndex)) {
    uninstall_.FileList.Add(target);
  }
}

// --- steps

bool TKXExtractorSL::ReadArchive(TStream& stream) {
  // The base reads the header and the messages; then the dialog library and the plug-in are
  // unpacked from their resources into the private folder.
  if (!TKXExtractor::ReadArchive(stream)) return false;
  bool result = true;
  if (Header().HasOption(Option::DialogLibrary)) {
    dialogLibraryPath_ = JoinPath(PrivateFolder(), "ResLib.Dll");
    TempFiles.Add(dialogLibraryPath_);
    ExtractResourceToFile(SourceModule(), kDialogsResource, dialogLibraryPath_, kPackedResource,
                          "");
    dialogLibrary_ = os::Module::Load(dialogLibraryPath_);
    // Later dialogs are handed this library through SetDialogModule.
    if (dialogLibrary_) SetDialogModule(&*dialogLibrary_);
    result = dialogLibrary_.has_value() ||
             Stop("the dialog library of the DIALOGS resource cannot be loaded");
  }
  // The plug-in is loaded only when the dialog library step succeeded.
  if (result && Header().HasOption(Option::ClientPlugin)) {
    pluginPath_ = JoinPath(PrivateFolder(), "qvseClient.Dll");
    ExtractResourceToFile(SourceModule(), kPluginResource, pluginPath_, kPackedResource, "");
    result = plugin_.LoadHooks(pluginPath_) ||
             Stop("the client plug-in of the CLIENT_DLL resource cannot be loaded");
  }
  return result;
}

bool TKXExtractorSL::ReadHeader() {
  // Cleared first, so a failed read leaves no folders from an earlier read.
  ExpandedFolders.Clear();
  if (!TKXExtractor::ReadHeader()) return false;
  try {
    // An invalid folder macro becomes a stop reason instead of an escaping exception.
    for (const std::string& folder : HeaderSL().Folders)
      ExpandedFolders.Add(ExpandFolderMacros(folder));
    return true;
  } catch (const std::exception& e) {
    return Stop(std::string("invalid folder in the archive: ") + e.what());
  }
}

bool TKXExtractorSL::ConfirmStart() {
  std::string text = ExpandLineBreaks(Message(3));
  // Unlike the base step, a text of "." does not skip the question here.
  if (text.empty()) return true;
  std::string caption = Message(2);
  // <ProductName> and <SetupName> are replaced in both the text and the caption.
  for (std::string* s : {&text, &caption}) {
    *s = ReplaceAll(*s, "<ProductName>", Message(1));
    *s = ReplaceAll(*s, "<SetupName>", Message(0));
  }
  return ShowConfirmDlg(caption, text, Message(12), Message(13)) || Stop(kWelcomeDeclined);
}

bool TKXExtractorSL::GetTargetFolder() {
  // A default folder without ':' is taken as relative to the program's folder: "Tools" beside
  // C:\Dl\setup.exe becomes C:\Dl\Tools. The folders this creates go to createdFolders_ for
  // AdoptCreatedFolders.
  if (Header().HasOption(Option::UseDefaultFolder)) {
    TargetFolder = ExpandFolderMacros(HeaderSL().DefaultFolder);
    if (TargetFolder.find(':') == std::string::npos) {
      TargetFolder = JoinPath(ExtractFileDir(os::GetModuleFileName()), TargetFolder);
    }
    ForceDirectories(TargetFolder, &createdFolders_);
  }
  return TKXExtractor::GetTargetFolder();
}

bool TKXExtractorSL::AcceptLicense() {
  CallHook(TClientDll::BeforeAcceptLicense);
  bool accepted = true;
  // Without a licence text, the licence counts as accepted.
  if (!Message(20).empty()) accepted = ShowLicenseDlg(ExpandLineBreaks(Message(20)));
  CallHook(TClientDll::AfterAcceptLicense);
  return accepted || Stop("the user declined the licence");
}

bool TKXExtractorSL::PrepareUninstall() {
  if (!Header().HasOption(Option::RecordUninstall)) return true;
  const TKXHeaderSL& header = HeaderSL();
  uninstall_.ProgramName = Message(1);
  uninstall_.IconValue = header.UninstallIcon;
  uninstall_.AfterUninstall = ExpandFolderMacros(header.AfterUninstallProgram);
  uninstall_.AfterUninstallParamString = ExpandFolderMacros(header.AfterUninstallParams);
  // The uninstall data goes to the expanded folder under the product name plus ".del"; the file is
  // written at the end of Execute.
  UninstallInfoPath = JoinPath(ExpandFolderMacros(header.UninstallInfoFolder), Message(1) + ".del");
  return true;
}

bool TKXExtractorSL::RemovePreviousVersions() {
  // A previous product is offered for removal only when an uninstall command is found for it, and
  // the setup waits for that command to finish before it continues.
  for (const std::string& entry : HeaderSL().PreviousProducts) {
    const std::string name = ReplaceAll(entry, "<ProductName>", Message(1));
    const std::string command = TUninstallINF::GetUninstallCommand(name);
    if (!command.empty() &&
        ShowConfirmDlg(Message(0), Format(kRemovePreviousQuestion, name.c_str()), Message(12),
                       Message(13))) {
      ProcessOneMessage();
      RunAndWait("", command, os::Show::Normal);
    }
    ProcessOneMessage();
  }
  return true;
}

bool TKXExtractorSL::ProcessSetupInf() {
  const int index = HeaderSL().SetupInfIndex;
  // Index -1 means the archive has no setup information file.
  if (index == -1) return true;
  try {
    // The file is read at its extracted place, so this step must come after ExtractFiles.
    return setupInf_.Execute(GetTargetPath(index)) || Stop(setupInf_.FailureText());
  } catch (const std::exception&) {
    // The error still ends the run; the reason names the line.
    if (!setupInf_.Failure.problem.empty()) Stop(setupInf_.FailureText());
    throw;
  }
}

bool TKXExtractorSL::SetupComponents() {
  // No components in this flow; true keeps the chain in Execute going.
  return true;
}

bool TKXExtractorSL::ExecuteCommand() {
  const bool ok = CallHook(TClientDll::BeforeExecuteCommand);
  // When files were locked, their replacements are scheduled for the restart and the notice takes
  // the place of the configured command, which is not run.
  if (!LockedTempNames.Empty()) {
    ScheduleReplacements(LockedTempNames, &LockedTargets);
    ShowMessageDlg("Information", ExpandLineBreaks(kLockedFilesNotice), Message(15));
  } else if (ok && Header().HasOption(Option::RunCommand)) {
    const TKXHeaderSL& header = HeaderSL();
    const std::string command = ExpandFolderMacros(header.Command);
    const std::string params = ExpandFolderMacros(header.CommandParams);
    if (Header().HasOption(Option::WaitForCommand)) {
      RunAndWait(command, params, os::Show::Normal);
    } else {
      // Without WaitForCommand, the command is opened and the setup goes on at once.
      os::ShellExecute("open", command, params, "", os::Show::Normal);
    }
  }
  return ok ? CallHook(TClientDll::AfterExecuteCommand) : false;
}

bool TKXExtractorSL::DeleteTempFiles() {
  CallHook(TClientDll::BeforeDeleteTempFiles);
  const TKXHeaderSL& header = HeaderSL();
  std::vector<std::string> subfolders;  // of the temporary files' entry names
  // Files of the temporary folder join TempFiles, and each subfolder of their entry names is
  // collected: "a\b\c.txt" gives folder+"a\b" and folder+"a".
  if (header.HasOption(Option::DeleteTempFolderFiles) && header.TempFolderIndex != -1) {
    for (int i = 0; i < header.FileCount(); ++i) {
      const TFileInfo& info = header.File(i);
      if (info.FolderIndex != header.TempFolderIndex) continue;
      const std::string path = GetTargetPath(i);
      TempFiles.Add(path);
      // The part of the path before the entry name, that is, the file's folder.
      const std::string folder = path.substr(0, path.size() - info.FileName.size());
      for (std::string sub = ExtractFileDir(info.FileName); !sub.empty(); sub = ExtractFileDir(sub))
        subfolders.push_back(folder + sub);
    }
  }
  for (const std::string& file : TempFiles)
    os::DeleteFile(file);
  // Inner folders first; a folder that still holds something stays.
  std::sort(subfolders.begin(), subfolders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : subfolders)
    os::RemoveDirectory(folder);
  CallHook(TClientDll::AfterDeleteTempFiles);
  return true;
}

// Runs the setup steps in order; && stops at the first step that gives false, the temporary files
// are deleted either way, uninstall data is saved only on success, and a final notice appears
// unless NoFinalMessage is set.
bool TKXExtractorSL::Execute() {
  CallHook(TClientDll::BeforeExecute);
  bool result = CallHook(TClientDll::BeforeGetPassword) && GetPassword() &&
                CallHook(TClientDll::AfterGetPassword) && AcceptLicense() && PrepareUninstall() &&
                RemovePreviousVersions();
  if (result) {
    // The hook sees the current target folder in the buffer; a non-empty buffer afterwards becomes
    // the target folder, and GetTargetFolder is then not called.
    plugin_.SetFolder(TargetFolder);
    CallHook(TClientDll::BeforeGetTargetFolder);
    const std::string imposed = plugin_.Folder();
    if (!imposed.empty()) {
      TargetFolder = imposed;
    } else {
      result = GetTargetFolder();
    }
  }
  if (result) {
    result = CallHook(TClientDll::AfterGetTargetFolder) &&
             CallHook(TClientDll::BeforeExtractFiles) && ExtractFiles() &&
             CallHook(TClientDll::AfterExtractFiles) && SetupComponents() && ProcessSetupInf() &&
             ExecuteCommand() && CallHook(TClientDll::AfterExecute);
  }
  CallHook(TClientDll::BeforeDeleteTempFiles);
  DeleteTempFiles();
  CallHook(TClientDll::AfterDeleteTempFiles);
  CallHook(TClientDll::BeforeTerminate);
  if (result && Header().HasOption(Option::RecordUninstall)) {
    uninstall_.SaveUninstallInfo(UninstallInfoPath);
  }
  if (!Header().HasOption(Option::NoFinalMessage)) {
    ShowMessageDlg("Information", result ? "Setup completed." : "Setup aborted.", Message(15));
  }
  // Stop keeps any earlier, more precise reason.
  return result || Stop("a step of the setup failed");
}

}  // namespace kx

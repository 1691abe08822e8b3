// The component Internet setup: the manifest's components and files (TCompSetupComponent,
// TCompSetupFile) with the rule that decides whether a component must be installed, the manager
// that gets missing components installed (TCompSetupManager), and the download thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/IniText.h"
#include "base/StringList.h"
#include "compsetup/iNetDlg.h"
#include "platform/Modules.h"
#include "platform/Sync.h"
#include "platform/WinInet.h"
#include "system/qvINFFiles.h"

namespace kx {

// --- versions

// The four decimal numbers of "major.minor.release.build", each kept in 16 bits. A text with
// fewer than three dots gives 0.0.0.0; a part that is not a number raises Exception ("'%s' is
// not a valid integer value"). The fourth part is what follows the third dot (at most 255
// characters).
os::FileVersion ParseVersion(const std::string& text);
// The fixed file version of the file's version resource; 0.0.0.0 without one.
os::FileVersion GetFileVersion(const std::string& path);
// An installed major version 0 satisfies everything; otherwise every part must be at least the
// required one, each compared on its own (5.1.0.0 does not satisfy 5.0.0.53).
bool VersionSatisfies(const os::FileVersion& installed, const os::FileVersion& required);

// --- the manifest

// Checks the text of a component manifest for the components named (the setup's component
// list) with the rules the component setup reads it by, in list order: a component without its
// section, a key it never reads, a FileCount that is no number or names File keys that are
// missing, a File entry without a path or with a version that is no number, a component with
// files but nowhere to get them (neither a WebAddress with a WebSize above 0 nor a
// LocalAddress), values longer than the setup reads. Problems of a missing section have line 0.
std::vector<ini::Problem> CheckManifest(std::string_view text,
                                        const std::vector<std::string>& components);

class TCompSetupFile {
 public:
  // value: a path with folder macros, optionally followed by "," and the required version.
  explicit TCompSetupFile(const std::string& value);

  // Is the file on the disk in a sufficient version; judged once, then the answer is kept.
  // Raises for a required version that is not made of numbers.
  bool IsInstalled();
  // A setup information file (".inf" in any letter case): always unpacked again, never makes its
  // component needed.
  bool IsInfFile() const;

  std::string Path;  // macros expanded; an install into a locked file changes it
  std::string Version;

 private:
  bool evaluated_ = false;
  bool installed_ = false;
};

class TCompSetupComponent {
 public:
  // The files of a component are read up to FileCount. Each run of File keys missing from the
  // section (between two that are there, or after the last one) gives one empty entry, which
  // makes the component needed and its installation report the missing file: a FileCount far
  // above the keys, or keys far apart, cost as much as the keys themselves, not millions.
  // Reads the section's keys from the manifest file (profile API).
  TCompSetupComponent(const std::string& manifestFile, const std::string& section);

  // Must the component be installed; judged once (at the first file that is missing), unless an
  // install attempt has set Needed since. Raises like TCompSetupFile::IsInstalled.
  bool IsNeeded();
  // Unpacks the files that are missing or outdated (and every ".inf" file) from the storage
  // file. False, without a message, when it cannot be opened; a missing entry or a failed
  // extraction asks Abort/Retry/Ignore. Locked targets are written under temporary names that
  // join temporaries, their final names joining finals.
  bool InstallFromStorage(const std::string& storagePath, TStringList* temporaries = nullptr,
                          TStringList* finals = nullptr);
  // Processes OnDone.InfFile (true when there is none).
  bool RunOnDoneInf();
  // Runs OnDone.Command with OnDone.Param and waits; true when there is none or it ended with 0.
  bool RunOnDoneCommand();

  // Sets the answer of IsNeeded (after an install attempt).
  void SetNeeded(bool needed) {
    evaluated_ = true;
    Needed = needed;
  }

  TSetupInfFile InfFile;
  bool Needed = false;
  std::string Name;
  std::string Description;
  std::string WebAddress;
  std::string LocalAddress;
  int32_t WebSize = 0;
  std::string OnDoneInfFile;
  std::string OnDoneParam;
  std::string OnDoneCommand;
  std::vector<std::unique_ptr<TCompSetupFile>> Files;

 private:
  bool evaluated_ = false;
};

// --- the manager and the download thread

class TCompSetupManager;

// The download thread: runs the manager's download of every needed component once, then posts
// kDownloadDoneCommand to the dialog unless the setup is terminating. Cancelled cooperatively at
// CheckTerminated, where it also waits while paused.
class TDownloadThread {
 public:
  // Starts the thread at once, at a priority below normal.
  explicit TDownloadThread(TCompSetupManager& manager);
  // Asks the thread to terminate and waits for it.
  ~TDownloadThread();
  TDownloadThread(const TDownloadThread&) = delete;
  TDownloadThread& operator=(const TDownloadThread&) = delete;

  void Terminate();
  bool Terminated() const { return terminated_; }
  // While paused, the thread stops at its next CheckTerminated.
  void Pause();
  void Resume();
  // Waits for the thread's end at most milliseconds (UINT32_MAX: without a limit); true when it
  // has ended.
  bool WaitFor(uint32_t milliseconds);
  // Waits until the thread has ended and is gone, its thread-local state released too.
  void Join();
  // On the thread: waits while paused, then raises Exception("") when asked to terminate.
  void CheckTerminated();

 private:
  void Execute();

  TCompSetupManager& manager_;
  std::shared_ptr<TDialogQueue> queue_;
  std::atomic<bool> terminated_ = false;
  os::Mutex mutex_;
  os::ConditionVariable changed_;
  bool paused_ = false;
  bool finished_ = false;
  os::Thread thread_;  // last: starts after everything above is ready
};

// Result codes of the component setup.
namespace CompResult {
constexpr uint8_t Ok = 0;
constexpr uint8_t Cancelled = 1;    // choice cancelled, page written, Abort confirmed, exception
constexpr uint8_t ShortWrite = 2;   // replaced by DownloadFailed before the flow reads it
constexpr uint8_t LocalFailed = 3;  // a local storage file failed to install
constexpr uint8_t DownloadFailed = 5;
}  // namespace CompResult

class TCompSetupManager {
 public:
  using FileCallback = std::function<void(const std::string& path)>;

  static constexpr const char* kPageName = "Download Components.htm";
  static constexpr size_t kBufferSize = 4097;

  TCompSetupManager() = default;
  // Frees the components; a download thread still running is asked to terminate and waited for.
  ~TCompSetupManager();
  TCompSetupManager(const TCompSetupManager&) = delete;
  TCompSetupManager& operator=(const TCompSetupManager&) = delete;

  // Appends one component for each name, read from the manifest file; always true.
  bool LoadManifest(const std::string& manifestFile, const TStringList& sections);
  // The whole flow: local pick-up, the choice loop, the completion commands. The outcome is
  // ResultCode.
  void Execute();

  bool AnyComponentNeeded();
  // Installs each needed component whose storage file lies at its LocalAddress, or in folder
  // under the LocalAddress's file name.
  void ResolveLocalSetup(const std::optional<std::string>& folder);
  void PromptForDownload();
  void InitializeDialogInfo();
  void RebuildDialogItems();
  void CreateDownloadPage();
  void SelectLocalFolder();
  void RunOnDoneCommands();
  // The dialog's buttons and the end of the download.
  void DownloadClick(TLVDialogInfoQV& info);
  void AbortClick(TLVDialogInfoQV& info);
  void DownloadDone(TLVDialogInfoQV& info);
  // The path of a shell folder (empty on failure) and the platform's result (0 on success).
  static std::pair<std::string, int32_t> GetSpecialFolderPath(int csidl);

  // --- run on the download thread
  bool DownloadAll(TDownloadThread& thread);
  // The bytes written to localPath (0 when nothing was requested or received).
  int32_t DownloadFile(TDownloadThread& thread, const std::string& url,
                       const std::string& localPath, int32_t size, const std::string& caption);
  // The switch of the dialog to its progress view, once.
  void SwitchToProgressView();
  // The name the storage file of component gets in the temporary folder.
  static std::string LocalFileName(const TCompSetupComponent& component);

  std::unique_ptr<TDownloadThread> Thread;
  std::unique_ptr<TLVDialogInfoQV> DialogInfo;
  // The download's session; closed by whoever takes it first (the download when it ends, the
  // dialog's thread when it stops a download that does not end).
  std::atomic<inet::HINTERNET> InternetHandle = nullptr;
  std::string TempFolder;
  std::atomic<bool> TerminateRequested = false;
  FileCallback OnFileDownloaded;
  std::atomic<uint8_t> ResultCode = CompResult::Ok;
  std::string ProductName;
  std::vector<std::unique_ptr<TCompSetupComponent>> Components;
  // Lent by the setup; installations append locked files to them.
  TStringList* TempReplacements = nullptr;
  TStringList* LockedTargets = nullptr;

 private:
  friend class TDownloadThread;

  // Runs change on the dialog's thread, unless the setup is terminating or the dialog has gone.
  void ChangeDialog(const std::function<void(TListViewWindow&, TLVDialogInfoQV&)>& change);
  // Asks the download thread to end and forgets it. A thread that does not end at once has its
  // Internet handles closed, which breaks a read that waits on a stalled server, and is waited
  // for a limited time; one still inside the Internet library then is left to the end of the
  // process.
  void StopThread();
  // Closes the session and the URL handle the download has open, each once (see InternetHandle).
  void CloseInternetHandles();
  // Hands the storage file being downloaded to OnFileDownloaded once: from the download when it
  // lets go of the file, or from the dialog's thread when it stops waiting for the download.
  void ReportDownloadedFile();

  std::atomic<bool> anyNeeded_ = false;
  std::atomic<inet::HINTERNET> urlHandle_ = nullptr;  // like InternetHandle
  std::atomic<bool> online_ = false;  // the download is inside a call of the Internet library
  os::Mutex downloadMutex_;
  std::string downloadingPath_;  // the storage file being written, until it is reported
  std::shared_ptr<TDialogQueue> dialogQueue_;  // of the open dialog, for the download thread
  std::atomic<int64_t> bytesReceived_ = 0;     // in the open dialog, every component together
};

// The one manager of the program.
TCompSetupManager& CompSetupManager();

}  // namespace kx

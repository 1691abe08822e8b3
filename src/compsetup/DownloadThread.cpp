// The download thread and the download itself: every needed component's storage file is read
// from its web address in chunks of 4097 bytes into the temporary folder and installed from
// there, with the progress shown in the dialog through the dialog's thread.
#include <algorithm>
#include <climits>
#include <vector>

#include "base/KxError.h"
#include "base/Text.h"
#include "compsetup/CompSetup.h"
#include "compsetup/WinInetDyn.h"
#include "platform/Files.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "system/Paths.h"
#include "system/Texts.h"

namespace kx {

namespace {

constexpr const char* kAgent = "Larkspan Internet Setup";
constexpr const char* kAcceptHeader = "Accept: */*";
constexpr inet::DWORD kAcceptHeaderLength = 11;

// WinInet reports every status of the URL handle here, on the download thread; the first one
// switches the dialog to its progress view.
void KX_WINAPI StatusCallback(inet::HINTERNET /*handle*/, inet::DWORD_PTR context,
                              inet::DWORD /*status*/, void* /*information*/,
                              inet::DWORD /*informationLength*/) {
  auto* manager = reinterpret_cast<TCompSetupManager*>(context);
  if (manager == nullptr) return;
  try {
    manager->SwitchToProgressView();
  } catch (...) {
    // Nothing may pass back into the library; the next chunk switches the view again.
  }
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

// --- the thread

TDownloadThread::TDownloadThread(TCompSetupManager& manager)
    : manager_(manager), queue_(manager.dialogQueue_), thread_([this] { Execute(); }) {}

TDownloadThread::~TDownloadThread() {
  Terminate();
  Resume();
  Join();
}

void TDownloadThread::Join() {
  if (thread_.joinable() && thread_.Id() != os::CurrentThreadId()) thread_.join();
}

void TDownloadThread::Terminate() {
  {
    std::lock_guard lock(mutex_);
    terminated_ = true;
  }
  changed_.notify_all();
}

void TDownloadThread::Pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void TDownloadThread::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  changed_.notify_all();
}

bool TDownloadThread::WaitFor(uint32_t milliseconds) {
  std::unique_lock lock(mutex_);
  if (milliseconds == UINT32_MAX) {
    changed_.wait(lock, [&] { return finished_; });
    return true;
  }
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [&] { return finished_; });
}

void TDownloadThread::CheckTerminated() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !paused_ || terminated_; });
  if (terminated_) throw Exception("");
}

void TDownloadThread::Execute() {
  os::LowerThreadPriority();
  try {
    WinetLib();  // ends the process when the library cannot be loaded
    CheckTerminated();
    if (!manager_.DownloadAll(*this)) manager_.ResultCode = CompResult::DownloadFailed;
  } catch (...) {
    manager_.ResultCode = CompResult::Cancelled;
  }
  if (!manager_.TerminateRequested && queue_) queue_->Post(kDownloadDoneCommand);
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

// --- the download

bool TCompSetupManager::DownloadAll(TDownloadThread& thread) {
  if (!anyNeeded_) return false;
  TempFolder = GetTempFolder();
  const TWinetLib& library = WinetLib();
  InternetHandle = library.InternetOpenA(kAgent, inet::kOpenTypePreconfig, nullptr, nullptr, 0);
  if (InternetHandle == nullptr) {
    anyNeeded_ = true;
    return false;
  }
  struct CloseInternet {
    TCompSetupManager& manager;
    ~CloseInternet() { manager.CloseInternetHandles(); }
  } closeInternet{*this};
  thread.CheckTerminated();
  bool result = false;
  for (const auto& component : Components) {
    if (!component->IsNeeded()) continue;
    const std::string localPath = TempFolder + LocalFileName(*component);
    const std::string caption = Format("Downloading %s ...", component->Name.c_str());
    const int32_t received =
        DownloadFile(thread, component->WebAddress, localPath, component->WebSize, caption);
    bool ok = received > 0 && ResultCode == CompResult::Ok;
    thread.CheckTerminated();
    if (ok) {
      ok = component->InstallFromStorage(localPath, TempReplacements, LockedTargets) &&
           component->RunOnDoneInf();
    }
    if (!ok) return false;
    component->SetNeeded(false);
    // One step for the dialog's thread: the list never shows a half-built item list.
    ChangeDialog([this](TListViewWindow& dialog, TLVDialogInfoQV& info) {
      RebuildDialogItems();
      RefreshItems(dialog, info);
    });
    result = true;
  }
  anyNeeded_ = !result;
  return result;
}

int32_t TCompSetupManager::DownloadFile(TDownloadThread& thread, const std::string& url,
                                        const std::string& localPath, int32_t size,
                                        const std::string& caption) {
  int64_t downloaded = 0;
  if (size <= 0) return 0;
  ChangeDialog([&](TListViewWindow& dialog, TLVDialogInfoQV& info) {
    SetProgress(dialog, info, caption, "", 0);
  });
  const TWinetLib& library = WinetLib();
  // Released on every way out, in this order: the local file, the report of its path, the URL
  // handle (which is guarded from the moment it exists).
  struct Cleanup {
    TCompSetupManager& manager;
    std::optional<os::File> file;
    // While the transfer runs, SIGTERM and the like delete the file before ending the process.
    std::optional<os::WriteInProgress> inProgress;
    ~Cleanup() {
      file.reset();
      manager.ReportDownloadedFile();
      if (const inet::HINTERNET url = manager.urlHandle_.exchange(nullptr)) {
        WinetLib().InternetCloseHandle(url);
      }
    }
  } cleanup{*this, std::nullopt, std::nullopt};
  online_ = true;
  const inet::HINTERNET handle =
      library.InternetOpenUrlA(InternetHandle, url.c_str(), kAcceptHeader, kAcceptHeaderLength, 0,
                               reinterpret_cast<inet::DWORD_PTR>(this));
  online_ = false;
  urlHandle_ = handle;
  thread.CheckTerminated();
  if (handle == nullptr) return 0;
  {
    std::lock_guard lock(downloadMutex_);
    downloadingPath_ = localPath;
  }
  library.InternetSetStatusCallback(handle, &StatusCallback);
  // Watched before it is created: a signal that arrives right after the file appears still
  // deletes it.
  cleanup.inProgress.emplace(localPath);
  // Deletable while open: a download that the dialog's thread gives up on (see StopThread) may
  // still hold it when the setup deletes its temporary files.
  cleanup.file = os::File::Open(localPath, os::FileMode::CreateDeletable);
  if (!cleanup.file) throw EFileError(Format("Cannot create file %s", localPath.c_str()));

  std::vector<char> buffer(kBufferSize);
  for (;;) {
    inet::DWORD read = 0;
    // A read that the dialog's thread breaks by closing the handle fails like a broken
    // connection; the check that follows then ends the download.
    online_ = true;
    const inet::BOOL ok = library.InternetReadFile(handle, buffer.data(),
                                                   static_cast<inet::DWORD>(buffer.size()), &read);
    online_ = false;
    // A failed read ends the transfer as if the data were complete; the install judges it.
    if (ok == 0 || read == 0 || read > buffer.size()) {
      // A download being stopped leaves the result to the one who stops it.
      if (!thread.Terminated()) ResultCode = CompResult::Ok;
      break;
    }
    thread.CheckTerminated();
    const int32_t written = cleanup.file->Write(buffer.data(), static_cast<int32_t>(read));
    thread.CheckTerminated();
    if (written < static_cast<int32_t>(read)) {
      ResultCode = CompResult::ShortWrite;
      break;
    }
    downloaded += written;
    const int64_t total = bytesReceived_ += written;
    // 64-bit arithmetic: a file beyond 21 MB would overflow 32 bits here.
    const int percent = ClampToInt32(downloaded * 100 / size);
    const std::string second =
        Format("%%%d Done (%s)", percent, FormatSize(ClampToInt32(downloaded)).c_str());
    SwitchToProgressView();
    ChangeDialog([&](TListViewWindow& dialog, TLVDialogInfoQV& info) {
      SetProgress(dialog, info, caption, second, percent);
      dialog.BytesReceived(total);
    });
  }
  return ClampToInt32(downloaded);
}

}  // namespace kx

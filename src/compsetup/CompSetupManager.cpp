// TCompSetupManager: finds the missing components, takes them from their local address, and
// lets the user choose between the automatic download, a download page on the desktop and a
// folder of storage files; then runs the completion commands.
#include <algorithm>
#include <climits>

#include "base/KxError.h"
#include "base/StringList.h"
#include "base/Text.h"
#include "compsetup/AskDownload.h"
#include "compsetup/CompSetup.h"
#include "compsetup/LogUtils.h"
#include "compsetup/WinInetDyn.h"
#include "dialogs/SetupDialogs.h"
#include "dialogs/Ui.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Windows.h"
#include "streams/FileStream.h"
#include "system/MessageBoxes.h"
#include "system/Paths.h"
#include "system/Texts.h"

namespace kx {

namespace {

constexpr const char* kNeedDownload =
    "Larkspan Internet Setup detected that in order to use %s on your computer, you need to "
    "install additional system components.\\n\\nHow do you want to proceed?";
constexpr const char* kCorrupted =
    "The component \"%s\" in \\n\"%s\" is corrupted. Please try to download it again.\r\n\r\nIf "
    "problem persists, please contact Larkspan support service.";
constexpr const char* kNotFound = "Could not find file \"%s\"";
constexpr const char* kFolderPrompt = "Please select folder containing required components...";
constexpr const char* kPageQuestion =
    "Setup will create on your Windows Desktop \\nthe HTML file \"%s\"\\nwith download "
    "instructions.\\n\\nDo you wish to proceed?";
constexpr const char* kRowTemplate =
    "<tr><td  bgcolor=\"#FFF0CA\" ><font size=\"2\">%s</font></td><td  bgcolor=\"#FFF0CA\" "
    "align=\"center\" width=\"100\"><font size=\"2\">%s</font></td><td  bgcolor=\"#FFF0CA\" ><a "
    "href=\"%s\"><font size=\"2\">%s</font></td></tr>";
constexpr const char* kPageTemplate =
    "<html><head><title>Download shared Larkspan components.</title></head><body "
    "bgcolor=\"#FFFFF0\"><p><font color=\"#000080\" size=\"4\"><strong>Download shared "
    "components.</strong></font></p><font size=\"2\"><p>Many of components are shared by all "
    "Larkspan applications, so once you downloaded and installed them, you can tremendously "
    "reduce download size for all other products.</p><p>In order to use %PRODUCT% on your "
    "computer, you need to install the listed below component(s).</p><p>Just click the links in "
    "your Internet Browser to start download, save all downloaded files in some folder, then "
    "start setup again and point to this folder when will be prompted.</p></font><table><tr><td "
    "bgcolor=\"#800000\"><font color=\"#FFFFFF\"><strong>Required "
    "Component</strong></font></td><td bgcolor=\"#800000\" align=\"center\" "
    "width=\"100\"><font color=\"#FFFFFF\"><strong> Size </strong></font></td><td "
    "bgcolor=\"#800000\"><font color=\"#FFFFFF\"><strong>Web "
    "Location</strong></font></td></tr>%LIST%</table><p>&nbsp;</p><p><font "
    "size=\"2\"><em><strong>Thank you for using Larkspan products.</strong></em></font></p></"
    "body></html>";
constexpr const char* kMessageText =
    "To download required component(s) from the Internet, please click the Download button. To "
    "abort setup, click the Abort button.\\n\\nNOTE: In case of failure you can repeat setup at "
    "any time and download component(s) either manually or automatically.";
constexpr const char* kStatusText = "The total size is %s. Download time for 28.8 BPS modem is %s";
constexpr const char* kPreparing =
    "Larkspan Internet Setup now is preparing to download the required component(s). Please "
    "wait...\r\n\r\nTo terminate the setup at any time, click the Abort button. You can continue "
    "the interrupted downloading later.";
constexpr const char* kAbortQuestion =
    "This will terminate the setup. You can continue it later.\r\n\r\nAre you sure you want to "
    "exit setup?";
constexpr const char* kTerminating = "Terminating. Please wait...";

constexpr int kDialogResult = 7;
constexpr uint32_t kAbortWaitMs = 5000;
// How long a download is waited for once its Internet handles are closed.
constexpr uint32_t kCloseWaitMs = 5000;
constexpr int32_t kModemBytesPerSecond = 3600;
constexpr int32_t kShellFailure = static_cast<int32_t>(0x80004005);  // E_FAIL

// The template with its \n marks expanded and then each "%s" replaced by the next value, so
// that a value (a path such as C:\new) is shown exactly as it is.
std::string Expanded(const char* templ, const std::vector<std::string>& values) {
  const std::string text = ExpandLineBreaks(templ);
  std::string out;
  size_t next = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (text.compare(pos, 2, "%s") == 0 && next < values.size()) {
      out += values[next++];
      pos += 2;
    } else {
      out += text[pos++];
    }
  }
  return out;
}

// The error box (beep, "Error") for a text whose line breaks are already expanded.
void ShowError(const std::string& text) {
  os::MessageBeep(Mb::IconError);
  Ui().MessageBox(text, kErrorCaption, Mb::IconError | Mb::TaskModal | Mb::SetForeground);
}

// A value put into the download page, with the characters that HTML reserves escaped.
std::string Html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string PageRow(const std::string& name, const std::string& size, const std::string& url) {
  std::string row = kRowTemplate;
  for (const std::string& value : {Html(name), size, Html(url), Html(url)}) {
    const size_t at = row.find("%s");
    row.replace(at, 2, value);
  }
  return row;
}

bool InvalidInFileName(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
}

}  // namespace

TCompSetupManager::~TCompSetupManager() {
  StopThread();
}

void TCompSetupManager::StopThread() {
  if (!Thread) return;
  if (!Thread->WaitFor(0)) {
    Thread->Terminate();
    Thread->Resume();
    // A read that waits on a stalled server returns only when its handle is closed.
    if (!Thread->WaitFor(0)) CloseInternetHandles();
    if (!Thread->WaitFor(kCloseWaitMs) && online_) {
      // A library that does not give up the call: the user is not kept waiting for it. The
      // thread object stays with the thread (it still uses it) until the process ends, and the
      // file it writes is reported now. A thread doing local work (an install) ends by itself.
      ReportDownloadedFile();
      PinWinetLib();
      (void)Thread.release();
      return;
    }
  }
  // Joined, not only finished: the libraries' thread-local state is gone before the program
  // goes on to its end.
  Thread->Join();
  Thread.reset();
}

void TCompSetupManager::CloseInternetHandles() {
  // The URL handle first: closing the session would close it too, behind the download's back.
  for (std::atomic<inet::HINTERNET>* handle : {&urlHandle_, &InternetHandle}) {
    if (const inet::HINTERNET taken = handle->exchange(nullptr)) {
      WinetLib().InternetCloseHandle(taken);
    }
  }
}

void TCompSetupManager::ReportDownloadedFile() {
  std::string path;
  {
    std::lock_guard lock(downloadMutex_);
    path.swap(downloadingPath_);
  }
  if (path.empty() || !OnFileDownloaded) return;
  try {
    OnFileDownloaded(path);
  } catch (...) {
    // Only the deletion at the end of the setup is lost.
  }
}

bool TCompSetupManager::LoadManifest(const std::string& manifestFile, const TStringList& sections) {
  for (const std::string& section : sections)
    Components.push_back(std::make_unique<TCompSetupComponent>(manifestFile, section));
  return true;
}

void TCompSetupManager::Execute() {
  Logger().Log("START InetSetupFile.Execute");
  ResolveLocalSetup(std::nullopt);
  while (AnyComponentNeeded() && ResultCode == CompResult::Ok) {
    switch (NeedDownloadDlgExecute(Format(kNeedDownload, ProductName.c_str()))) {
      case DownloadChoice::Automatic:
        PromptForDownload();
        break;
      case DownloadChoice::Manual:
        CreateDownloadPage();
        break;
      case DownloadChoice::LocalFiles:
        SelectLocalFolder();
        break;
      default:
        ResultCode = CompResult::Cancelled;
    }
  }
  if (ResultCode == CompResult::Ok) RunOnDoneCommands();
}

bool TCompSetupManager::AnyComponentNeeded() {
  bool found = false;
  for (const auto& component : Components) {
    if (component->IsNeeded()) {
      found = true;
      break;
    }
  }
  anyNeeded_ = found;
  return found;
}

void TCompSetupManager::ResolveLocalSetup(const std::optional<std::string>& folder) {
  Logger().Log("START InetSetupFile.ResolveLocalSetup");
  for (const auto& component : Components) {
    if (!component->IsNeeded()) continue;
    const std::string path = folder ? JoinPath(*folder, ExtractFileName(component->LocalAddress))
                                    : component->LocalAddress;
    if (os::FileExists(path)) {
      const bool ok = component->InstallFromStorage(path, TempReplacements, LockedTargets) &&
                      component->RunOnDoneInf();
      component->SetNeeded(!ok);
      if (!ok) {
        ResultCode = CompResult::LocalFailed;
        ShowError(Expanded(kCorrupted, {component->Name, path}));
      }
    } else if (folder) {
      ShowError(Expanded(kNotFound, {path}));
    }
  }
}

void TCompSetupManager::SelectLocalFolder() {
  std::string folder;
  if (BrowseForFolder(nullptr, "", kFolderPrompt, folder)) ResolveLocalSetup(folder);
}

std::pair<std::string, int32_t> TCompSetupManager::GetSpecialFolderPath(int csidl) {
  const std::optional<std::string> path = os::GetSpecialFolder(csidl);
  if (!path) return {std::string(), kShellFailure};
  return {*path, 0};
}

void TCompSetupManager::CreateDownloadPage() {
  if (!ConfirmBox(Format(kPageQuestion, kPageName))) return;
  std::string rows;
  for (const auto& component : Components) {
    if (component->Needed) {
      rows += PageRow(component->Name, FormatSize(component->WebSize), component->WebAddress);
    }
  }
  const std::string page =
      ReplaceAll(ReplaceAll(kPageTemplate, "%PRODUCT%", Html(ProductName)), "%LIST%", rows);
  const std::string desktop = GetSpecialFolderPath(os::Csidl::Desktop).first;
  // Without a desktop the page would land in whatever the current folder is.
  if (desktop.empty()) throw EFileError(Format("Cannot create file %s", kPageName));
  TStringList lines;
  lines.Add(page);
  SaveToFile(lines, JoinPath(desktop, kPageName));
  ResultCode = CompResult::Cancelled;
}

void TCompSetupManager::PromptForDownload() {
  Logger().Log("START InetSetupFile.PromptForDownload");
  DialogInfo = std::make_unique<TLVDialogInfoQV>();
  // Whatever ends the dialog, the download thread has ended before the dialog's description
  // goes and before the setup touches the lists it lent.
  struct Release {
    TCompSetupManager& manager;
    ~Release() {
      manager.StopThread();
      manager.dialogQueue_.reset();
      manager.DialogInfo.reset();
    }
  } release{*this};
  InitializeDialogInfo();
  ListViewDlgExecute(*DialogInfo);
}

void TCompSetupManager::InitializeDialogInfo() {
  Logger().Log("InetSetupFile.InitializeDialogInfo");
  TLVDialogInfoQV& info = *DialogInfo;
  info.Columns.AddColumn("Component To Download", 220);
  info.Columns.AddColumn("Size", 50);
  info.Columns.AddColumn("Web Location", 250);
  info.AddIcon("ITEM_ICON");
  RebuildDialogItems();
  info.OKCaption = "&Download";
  info.CancelCaption = "&Abort";
  info.OnOK = [this](TLVDialogInfoQV& i) { DownloadClick(i); };
  info.OnCancel = [this](TLVDialogInfoQV& i) { AbortClick(i); };
  info.OnDone = [this](TLVDialogInfoQV& i) { DownloadDone(i); };
}

void TCompSetupManager::RebuildDialogItems() {
  TLVDialogInfoQV& info = *DialogInfo;
  info.Items.Clear();
  int64_t total = 0;
  for (const auto& component : Components) {
    if (!component->IsNeeded()) continue;
    TLVItemQV& item = info.Items.AddItem();
    item.ImageIndex = 0;
    item.Caption = component->Name;
    item.Description = &component->Description;
    item.SubItems = {FormatSize(component->WebSize), component->WebAddress};
    total += component->WebSize;
  }
  // Sizes add up in 64 bits; the texts take what fits 32.
  const auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX));
  };
  info.MessageText = ExpandLineBreaks(kMessageText);
  info.StatusText = Format(kStatusText, FormatSize(clamp(total)).c_str(),
                           FormatDuration(clamp(total / kModemBytesPerSecond)).c_str());
}

void TCompSetupManager::DownloadClick(TLVDialogInfoQV& info) {
  if (info.ViewState != ViewState::Intro) return;
  info.Dialog->EnableControl(LvCtl::Download, false);
  info.ViewState = ViewState::Preparing;
  SetMessageText(*info.Dialog, kPreparing);
  StopThread();
  dialogQueue_ = info.Queue;
  bytesReceived_ = 0;
  Thread = std::make_unique<TDownloadThread>(*this);
}

void TCompSetupManager::AbortClick(TLVDialogInfoQV& info) {
  TListViewWindow& dialog = *info.Dialog;
  dialog.EnableControl(LvCtl::Abort, false);
  if (Thread) Thread->Pause();
  // Owned by the dialog; the interface places the question in front of it.
  const int answer = Ui().MessageBox(
      kAbortQuestion, kConfirmCaption,
      Mb::YesNo | Mb::IconQuestion | Mb::DefButton2 | Mb::SetForeground, dialog.Handle());
  if (answer != Id::Yes) {
    dialog.EnableControl(LvCtl::Abort, true);
    if (Thread) Thread->Resume();
    return;
  }
  TerminateRequested = true;
  info.ViewState = ViewState::Terminating;
  SetTerminatingText(dialog, kTerminating);
  // The download may change the dialog no more; a request it is waiting on is dropped.
  info.Queue->Close();
  if (Thread) {
    // Asked to terminate before it may go on, so that it stops at its next check.
    Thread->Terminate();
    Thread->Resume();
    Thread->WaitFor(kAbortWaitMs);
  }
  ResultCode = CompResult::Cancelled;
  dialog.EndDialog(kDialogResult);
}

void TCompSetupManager::DownloadDone(TLVDialogInfoQV& info) {
  info.Dialog->EndDialog(kDialogResult);
}

void TCompSetupManager::RunOnDoneCommands() {
  for (const auto& component : Components)
    component->RunOnDoneCommand();
}

void TCompSetupManager::ChangeDialog(
    const std::function<void(TListViewWindow&, TLVDialogInfoQV&)>& change) {
  const std::shared_ptr<TDialogQueue> queue = dialogQueue_;
  if (!queue || TerminateRequested) return;
  queue->Send([&] {
    if (TerminateRequested || !DialogInfo || DialogInfo->Dialog == nullptr) return;
    change(*DialogInfo->Dialog, *DialogInfo);
  });
}

void TCompSetupManager::SwitchToProgressView() {
  ChangeDialog([](TListViewWindow& dialog, TLVDialogInfoQV& info) {
    if (info.ViewState > ViewState::Preparing) return;
    info.ViewState = ViewState::Progress;
    ShowProgressView(dialog);
    SetProgress(dialog, info, "Preparing to download component(s)", "Connecting to the Internet...",
                0);
  });
}

std::string TCompSetupManager::LocalFileName(const TCompSetupComponent& component) {
  std::string name = component.Name;
  std::replace_if(name.begin(), name.end(), InvalidInFileName, '_');
  if (name.find_first_not_of(". ") == std::string::npos) name = "component" + name;
  // The extension of the address's last path segment, without a query or fragment.
  std::string address = component.WebAddress.substr(0, component.WebAddress.find_first_of("?#"));
  const size_t slash = address.find_last_of('/');
  if (slash != std::string::npos) address.erase(0, slash + 1);
  const size_t dot = address.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : address.substr(dot);
  if (std::any_of(extension.begin(), extension.end(), InvalidInFileName)) extension.clear();
  return name + extension;
}

TCompSetupManager& CompSetupManager() {
  static TCompSetupManager manager;
  return manager;
}

}  // namespace kx

// The component Internet setup's two dialogs on Windows, each over its own plain dialog
// procedure: the choice dialog (NEED_DOWNLOAD_DLG) and the resizable list dialog with its intro
// and progress views (INET_SETUP_DLG).
#include "dialogs/win32/InternetDialogs.h"

#include "platform/win32/Win32Api.h"
// The common controls after the Windows headers they build on.
#include <commctrl.h>

#include <atomic>
#include <exception>
#include <utility>

#include "platform/Windows.h"
#include "platform/win32/SystemLibrary.h"

namespace kx::win32ui {

namespace {

// Posted to the list dialog when the download thread has sent it work.
constexpr UINT WM_DIALOG_WORK = WM_APP + 1;
constexpr int kAnimationId = 150;
constexpr int kAnimationResource = 160;  // the file-move clip of the shell
constexpr int kListGap = 15;             // pixels between the second status line and the list

HINSTANCE ProgramInstance() {
  return GetModuleHandleA(nullptr);
}

// Registers the window classes of the common controls. comctl32.dll is taken from the system
// folder (never a file beside the setup); InitCommonControlsEx where it exists, else the old
// InitCommonControls. True when InitCommonControlsEx did it.
bool InitCommonControlClass(DWORD flag) {
  using InitExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  using InitFn = void(WINAPI*)();
  static const auto initEx =
      os::win32::SystemFunction<InitExFn>("comctl32.dll", "InitCommonControlsEx");
  INITCOMMONCONTROLSEX controls{8, flag};
  if (initEx != nullptr && initEx(&controls)) return true;
  if (auto init = os::win32::SystemFunction<InitFn>("comctl32.dll", "InitCommonControls")) init();
  return false;
}

// --- the choice dialog

struct ChoiceState {
  const std::string* text = nullptr;
  int choice = 1;
};

INT_PTR CALLBACK ChoiceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<ChoiceState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG:
      state = reinterpret_cast<ChoiceState*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
      os::CentreWindow(nullptr, window);
      SetDlgItemTextA(window, 100, state->text->c_str());
      SendDlgItemMessageA(window, 101, BM_SETCHECK, BST_CHECKED, 0);
      state->choice = 1;
      return TRUE;
    case WM_COMMAND: {
      if (state == nullptr) return FALSE;
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (id == IDOK) {
        EndDialog(window, state->choice);
      } else if (id == IDCANCEL) {
        EndDialog(window, 0);
      } else if (id >= 101 && id <= 103) {
        if (code == BN_CLICKED) state->choice = id - 100;
        if (code == BN_DOUBLECLICKED) EndDialog(window, id - 100);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// --- the list dialog

// The open list dialog as its owner changes it; every call on the dialog's thread.
class TListDialog : public TListViewWindow {
 public:
  TListDialog(const std::vector<ListViewColumn>& columns, TListViewHandler& handler)
      : columns_(columns), handler_(handler) {}
  ~TListDialog() override {
    if (images_ != nullptr) {
      using DestroyFn = BOOL(WINAPI*)(HIMAGELIST);
      if (auto destroy = os::win32::SystemFunction<DestroyFn>("comctl32.dll", "ImageList_Destroy"))
        destroy(images_);
    }
  }
  TListDialog(const TListDialog&) = delete;
  TListDialog& operator=(const TListDialog&) = delete;

  void SetControlText(int id, const std::string& text) override {
    SetDlgItemTextA(window_, id, text.c_str());
  }
  void ShowControl(int id, bool visible) override {
    if (HWND item = GetDlgItem(window_, id)) ShowWindow(item, visible ? SW_SHOW : SW_HIDE);
  }
  void EnableControl(int id, bool enabled) override {
    if (HWND item = GetDlgItem(window_, id)) EnableWindow(item, enabled ? TRUE : FALSE);
  }
  void SetProgressPosition(int position) override {
    SendDlgItemMessageA(window_, LvCtl::Progress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  }
  // The rows are kept here; the list asks for their texts when it draws them.
  void SetRows(const std::vector<ListViewRow>& rows) override {
    HWND list = GetDlgItem(window_, LvCtl::List);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    rows_ = rows;
    for (size_t i = 0; i < rows_.size(); ++i) {
      LVITEMA item{};
      item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
      item.iItem = static_cast<int>(i);
      item.pszText = LPSTR_TEXTCALLBACKA;
      item.iImage = rows_[i].imageIndex;
      item.lParam = reinterpret_cast<LPARAM>(&rows_);
      SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
  }
  void PlayAnimation() override;
  void BytesReceived(int64_t /*total*/) override {}
  void EndDialog(int result) override { ::EndDialog(window_, result); }
  os::WindowHandle Handle() const override { return window_; }

  void Init(HWND window);
  void Layout();
  void GetDisplayInfo(NMLVDISPINFOA& info) const;
  TListViewHandler& Handler() { return handler_; }
  HWND Window() const { return window_; }
  // The command the download posted and nobody has handled yet (0: none); taken once.
  int TakePosted() { return posted_.exchange(0); }

  std::exception_ptr failure;

 private:
  std::atomic<int> posted_ = 0;
  std::vector<ListViewColumn> columns_;
  TListViewHandler& handler_;
  HWND window_ = nullptr;
  HIMAGELIST images_ = nullptr;
  std::vector<ListViewRow> rows_;
};

void TListDialog::Init(HWND window) {
  window_ = window;
  const HINSTANCE instance = ProgramInstance();
  // The window's own icon: set on the dialog class it would stay on every later dialog and
  // message box of the run.
  HICON icon = LoadIconA(instance, "ITEM_ICON");
  SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  HWND list = GetDlgItem(window, LvCtl::List);
  for (size_t i = 0; i < columns_.size(); ++i) {
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = columns_[i].width;
    column.pszText = const_cast<char*>(columns_[i].caption.c_str());
    SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
  }
  using CreateFn = HIMAGELIST(WINAPI*)(int, int, UINT, int, int);
  using ReplaceIconFn = int(WINAPI*)(HIMAGELIST, int, HICON);
  const auto create = os::win32::SystemFunction<CreateFn>("comctl32.dll", "ImageList_Create");
  const auto replace =
      os::win32::SystemFunction<ReplaceIconFn>("comctl32.dll", "ImageList_ReplaceIcon");
  if (create != nullptr && replace != nullptr) {
    images_ = create(16, 16, ILC_COLORDDB | ILC_MASK, 4, 4);
    for (const std::string& name : handler_.Icons())
      replace(images_, -1, LoadIconA(instance, name.c_str()));
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
  }
  handler_.WakeBy([this, window](int command) {
    if (command == 0) {
      PostMessageA(window, WM_DIALOG_WORK, 0, 0);
    } else {
      posted_ = command;
      PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(command), 0);
    }
  });
  handler_.OnInit(*this);
  Layout();
  os::CentreWindow(nullptr, window);
}

// The status bar along the bottom edge at full width; the list at full width from below the
// second status line down to the status bar.
void TListDialog::Layout() {
  HWND status = GetDlgItem(window_, LvCtl::StatusBar);
  HWND list = GetDlgItem(window_, LvCtl::List);
  HWND second = GetDlgItem(window_, LvCtl::Status2);
  if (status == nullptr || list == nullptr || second == nullptr) return;
  SendMessageA(status, WM_SIZE, 0, 0);  // a status bar places itself at its parent's bottom
  RECT client{}, statusRect{}, secondRect{};
  GetClientRect(window_, &client);
  GetWindowRect(status, &statusRect);
  GetWindowRect(second, &secondRect);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&statusRect), 2);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&secondRect), 2);
  const int top = secondRect.bottom + kListGap;
  const int height = statusRect.top - top;
  MoveWindow(list, 0, top, client.right - client.left, height > 0 ? height : 0, TRUE);
}

void TListDialog::GetDisplayInfo(NMLVDISPINFOA& info) const {
  LVITEMA& item = info.item;
  if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= rows_.size()) return;
  const ListViewRow& row = rows_[static_cast<size_t>(item.iItem)];
  if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
    static const std::string empty;
    const size_t sub = static_cast<size_t>(item.iSubItem);
    const std::string& text = sub == 0                     ? row.caption
                              : sub <= row.subItems.size() ? row.subItems[sub - 1]
                                                           : empty;
    lstrcpynA(item.pszText, text.c_str(), item.cchTextMax);
  }
  if ((item.mask & LVIF_IMAGE) != 0) item.iImage = row.imageIndex;
}

// The progress view's animation: the shell's clip, playing without end at the top edge, in line
// with the first status line.
void TListDialog::PlayAnimation() {
  HMODULE shell = GetModuleHandleA("shell32.dll");
  if (shell == nullptr) shell = os::win32::SystemLibrary("shell32.dll");
  if (shell == nullptr || GetDlgItem(window_, kAnimationId) != nullptr) return;
  HWND animation = CreateWindowExA(0, ANIMATE_CLASSA, "", WS_CHILD | ACS_TRANSPARENT, 0, 0, 0, 0,
                                   window_, reinterpret_cast<HMENU>(kAnimationId), shell, nullptr);
  if (animation == nullptr) return;
  SendMessageA(animation, ACM_OPENA, reinterpret_cast<WPARAM>(shell),
               reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(kAnimationResource)));
  RECT first{}, dialog{};
  GetWindowRect(GetDlgItem(window_, LvCtl::Status1), &first);
  GetWindowRect(window_, &dialog);
  SetWindowPos(animation, nullptr, first.left - dialog.left, 0, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(animation, SW_SHOW);
  SendMessageA(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 100));
}

// Everything the download has sent so far, each request once.
void DispatchAll(TListDialog& dialog) {
  while (dialog.Handler().DispatchPending(dialog, 0)) {
  }
}

INT_PTR HandleListMessage(TListDialog& dialog, HWND window, UINT message, WPARAM wParam,
                          LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      dialog.Init(window);
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom == LvCtl::List && header->code == LVN_GETDISPINFOA)
        dialog.GetDisplayInfo(*reinterpret_cast<NMLVDISPINFOA*>(lParam));
      return TRUE;
    }
    case WM_COMMAND: {
      const int command = LOWORD(wParam);
      if (command == kDownloadDoneCommand) {
        // Handled once, whether it arrives or was taken after a modal loop (below).
        if (dialog.TakePosted() == command) dialog.Handler().OnCommand(dialog, command);
      } else if (command == LvCtl::Download || command == LvCtl::Abort) {
        dialog.Handler().OnCommand(dialog, command);
        // A command may run a modal loop of its own (the Abort question), and a message posted
        // meanwhile can be lost there: the system's dialog loop drops the message it has just
        // taken when a message sent to the box in the same call ended it. The download would
        // then wait for ever for its request, or its end would never close the dialog; what it
        // has sent and posted is taken now.
        DispatchAll(dialog);
        if (const int posted = dialog.TakePosted()) dialog.Handler().OnCommand(dialog, posted);
      }
      return TRUE;
    }
    case WM_DIALOG_WORK:
      DispatchAll(dialog);
      return TRUE;
    case WM_SIZE:
      dialog.Layout();
      return FALSE;
    case WM_DESTROY:
      dialog.Handler().WakeBy(nullptr);
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* dialog = reinterpret_cast<TListDialog*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_INITDIALOG) {
    dialog = reinterpret_cast<TListDialog*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
  }
  if (dialog == nullptr) return FALSE;
  // No exception may unwind through the dialog manager: kept, the dialog ended, and raised again
  // once DialogBoxParamA has returned.
  try {
    return HandleListMessage(*dialog, window, message, wParam, lParam);
  } catch (...) {
    if (!dialog->failure) dialog->failure = std::current_exception();
    ::EndDialog(window, IDCANCEL);
    return TRUE;
  }
}

}  // namespace

int ShowChoiceDialog(const std::string& text) {
  ChoiceState state{&text, 1};
  const INT_PTR result = DialogBoxParamA(ProgramInstance(), "NEED_DOWNLOAD_DLG", nullptr,
                                         ChoiceProc, reinterpret_cast<LPARAM>(&state));
  return result < 0 ? 0 : static_cast<int>(result);
}

int ShowListViewDialog(const std::vector<ListViewColumn>& columns, TListViewHandler& handler) {
  for (DWORD flag : {ICC_PROGRESS_CLASS, ICC_ANIMATE_CLASS, ICC_LISTVIEW_CLASSES, ICC_BAR_CLASSES})
    InitCommonControlClass(flag);
  TListDialog dialog(columns, handler);
  const INT_PTR result = DialogBoxParamA(ProgramInstance(), "INET_SETUP_DLG", nullptr, ListProc,
                                         reinterpret_cast<LPARAM>(&dialog));
  handler.WakeBy(nullptr);
  if (dialog.failure) std::rethrow_exception(dialog.failure);
  return static_cast<int>(result);
}

}  // namespace kx::win32ui

// Reading and driving the windows of another process through messages the system carries
// across processes; no callback lets an exception pass.
#include "Windows.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <utility>

namespace kxdriver {

namespace {

struct DialogSearch {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM param) {
  try {
    // The search state comes in through param: DialogsOf passes its DialogSearch's address, which
    // stays valid for the whole synchronous EnumWindows call.
    auto* search = reinterpret_cast<DialogSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Only windows of the given process that are visible and have the standard dialog class
    // "#32770" are kept; message boxes have that class too.
    if (owner == search->processId && IsWindowVisible(window) && ClassOf(window) == "#32770") {
      search->found.push_back(window);
    }
  } catch (...) {
    // An allocation failure loses this window only; the next poll finds it again.
  }
  // Returning TRUE keeps the enumeration going, so every top-level window is checked even after a
  // match.
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
  try {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  } catch (...) {
  }
  return TRUE;
}

std::vector<HWND> Children(HWND dialog) {
  std::vector<HWND> children;
  EnumChildWindows(dialog, CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr) {
  DWORD_PTR value = 0;
  const LRESULT ok =
      SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, kSendLimitMs, &value);
  // On failure value is still 0, so a caller reading result sees zero rather than stale data.
  if (result) *result = value;
  return ok != 0;
}

}  // namespace

std::vector<HWND> DialogsOf(DWORD processId) {
  DialogSearch search{processId, {}};
  EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!Send(window, WM_GETTEXTLENGTH, 0, 0, &length)) return {};
  // One extra character leaves room for the terminating NUL that WM_GETTEXT writes: a length of 5
  // gives a buffer of 6, and 5 characters come back.
  std::string text(length + 1, '\0');
  DWORD_PTR copied = 0;
  if (!Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &copied)) {
    return {};
  }
  // Taking the smaller count stops the string from growing past the first reported length if the
  // text changes between the two messages.
  text.resize(std::min<size_t>(copied, length));
  return text;
}

std::string ClassOf(HWND window) {
  char name[256] = {};
  const int length = GetClassNameA(window, name, sizeof name);
  // GetClassNameA returns 0 when it fails, which yields an empty name.
  return std::string(name, length > 0 ? length : 0);
}

HWND Control(HWND dialog, int id) {
  return GetDlgItem(dialog, id);
}

std::string ControlText(HWND dialog, int id) {
  HWND control = Control(dialog, id);
  return control ? TextOf(control) : std::string();
}

std::vector<HWND> Buttons(HWND dialog) {
  std::vector<std::pair<LONG, HWND>> placed;
  for (HWND child : Children(dialog)) {
    // EnumChildWindows also walks grandchildren, so the parent check keeps direct children of the
    // dialog only.
    if (GetParent(child) != dialog || !IsWindowVisible(child)) continue;
    if (ClassOf(child) != "Button") continue;
    // The low four style bits hold the button type, so check boxes, radio buttons and group boxes
    // fall out here.
    const LONG style = GetWindowLongA(child, GWL_STYLE) & 0x0F;
    if (style != BS_PUSHBUTTON && style != BS_DEFPUSHBUTTON) continue;
    RECT rect{};
    GetWindowRect(child, &rect);
    placed.emplace_back(rect.left, child);
  }
  // The stable sort keeps enumeration order for buttons that share a left edge.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HWND> buttons;
  for (const auto& entry : placed)
    buttons.push_back(entry.second);
  return buttons;
}

std::string StaticText(HWND dialog) {
  for (HWND child : Children(dialog)) {
    if (GetParent(child) != dialog || !IsWindowVisible(child)) continue;
    if (ClassOf(child) != "Static") continue;
    const LONG type = GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK;
    if (type == SS_ICON || type == SS_BITMAP) continue;
    std::string text = TextOf(child);
    // The first child in enumeration order with non-empty text wins.
    if (!text.empty()) return text;
  }
  return {};
}

bool HasChildOfClass(HWND dialog, const char* className) {
  for (HWND child : Children(dialog)) {
    if (ClassOf(child) == className) return true;
  }
  return false;
}

bool Press(HWND dialog, int id) {
  HWND button = Control(dialog, id);
  // The message goes to the dialog, not the button, with the button's handle as lParam as a real
  // click's notification carries it; a missing id still sends it with a null handle.
  return Send(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

bool Type(HWND dialog, int id, const std::string& text) {
  HWND control = Control(dialog, id);
  if (!control) return false;
  DWORD_PTR done = 0;
  // WM_SETTEXT answers nonzero when the control took the text, so both the delivery and that
  // answer must succeed.
  return Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &done) && done;
}

int BarPosition(HWND dialog, int id) {
  HWND bar = Control(dialog, id);
  DWORD_PTR position = 0;
  // -1 covers both a missing control and a send that failed or timed out.
  if (!bar || !Send(bar, PBM_GETPOS, 0, 0, &position)) return -1;
  return static_cast<int>(position);
}

namespace {

// One attempt of SelectFolder; true when the browser's tree has an item selected afterwards.
bool TrySelectFolder(HANDLE process, HWND browser, HWND tree, const std::string& path) {
  // BFFM_SETSELECTIONA's lParam is read as a pointer inside the browser's process, so the path and
  // its NUL must be placed in that process's memory.
  void* remote =
      VirtualAllocEx(process, nullptr, path.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!remote) return false;
  SIZE_T written = 0;
  bool ok = WriteProcessMemory(process, remote, path.c_str(), path.size() + 1, &written) &&
            written == path.size() + 1;
  ok = ok && Send(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(remote));
  // The block is released whether or not the send succeeded; the send has already returned by
  // then.
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  // The browser selects nothing when it cannot find the folder in its tree.
  DWORD_PTR selected = 0;
  // TVGN_CARET asks for the tree's selected item, zero when none is selected.
  return ok && Send(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, &selected) && selected != 0;
}

}  // namespace

bool SelectFolder(HANDLE process, HWND browser, const std::string& path) {
  // FindWindowExA searches only direct children of the browser.
  HWND tree = FindWindowExA(browser, nullptr, "SysTreeView32", nullptr);
  if (!tree) return false;
  // A folder made just before is sometimes not found at once; the tree finds it a moment later.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (TrySelectFolder(process, browser, tree, path)) return true;
    Sleep(100);
  }
  return false;
}

const char* ButtonWord(int id) {
  switch (id) {
    case IDOK:
      return "ok";
    case IDCANCEL:
      return "cancel";
    case IDABORT:
      return "abort";
    case IDRETRY:
      return "retry";
    case IDIGNORE:
      return "ignore";
    case IDYES:
      return "yes";
    case IDNO:
      return "no";
    default:
      return "";
  }
}

}  // namespace kxdriver

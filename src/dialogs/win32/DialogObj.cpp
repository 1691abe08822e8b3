// The dialog object framework: DialogProc, the base handlers and Execute.
#include "dialogs/win32/DialogObj.h"

#include <utility>

#include "dialogs/DialogModule.h"
#include "platform/Windows.h"

namespace kx::win32ui {

HINSTANCE DialogInstance() {
  return static_cast<HINSTANCE>(DialogModule().NativeHandle());
}

TDialogObj::TDialogObj(HWND parent, std::string templateName)
    : templateName_(std::move(templateName)), parent_(parent) {}

void TDialogObj::SetItemText(int id, const std::string& text) {
  if (HWND item = GetDlgItem(window_, id)) SetWindowTextA(item, text.c_str());
}

void TDialogObj::InitDialog(HWND window, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  window_ = window;
  if (!caption_.empty()) SetWindowTextA(window, caption_.c_str());
  if (centre_) os::CentreWindow(parent_, window);
}

bool TDialogObj::HandleCommand(UINT /*message*/, WPARAM wParam, LPARAM /*lParam*/) {
  if (wParam >= IDCANCEL && wParam <= IDCLOSE) {
    End(static_cast<INT_PTR>(wParam));
    return true;
  }
  return false;
}

bool TDialogObj::HandleShowWindow(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  return true;
}

bool TDialogObj::HandleMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  return false;
}

void TDialogObj::End(INT_PTR result) {
  if (window_) EndDialog(window_, result);
}

bool TDialogObj::Execute() {
  if (templateName_.empty()) return false;
  const INT_PTR result = DialogBoxParamA(DialogInstance(), templateName_.c_str(), parent_,
                                         DialogProc, reinterpret_cast<LPARAM>(this));
  window_ = nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  if (result == -1) return false;  // no such template, or no window
  return accepted_;
}

bool TSEDialog::Execute() {
  os::ProcessOneMessage();
  return TDialogObj::Execute();
}

INT_PTR TDialogObj::Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      return HandleCommand(message, wParam, lParam) ? TRUE : FALSE;
    case WM_SHOWWINDOW:
      HandleShowWindow(message, wParam, lParam);
      PostMessageA(window, WM_SHOWN, 0, 0);
      return FALSE;
    case WM_SHOWN:
      SetForegroundWindow(window);
      if (onShow_) {
        // Runs once: WM_SHOWWINDOW also comes when the dialog is hidden again.
        auto onShow = std::move(onShow_);
        onShow_ = nullptr;
        onShow(*this);
      }
      return TRUE;
    default:
      return HandleMessage(message, wParam, lParam) ? TRUE : FALSE;
  }
}

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* object = reinterpret_cast<TDialogObj*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_INITDIALOG) {
    object = reinterpret_cast<TDialogObj*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
  }
  if (object == nullptr) return FALSE;
  // No exception may unwind through the system's dialog manager: it is kept and raised again
  // by Execute once the modal loop has ended.
  try {
    if (message == WM_INITDIALOG) {
      object->InitDialog(window, message, wParam, lParam);
      return TRUE;
    }
    return object->Dispatch(window, message, wParam, lParam);
  } catch (...) {
    if (!object->failure_) object->failure_ = std::current_exception();
    EndDialog(window, 0);
    return TRUE;
  }
}

}  // namespace kx::win32ui

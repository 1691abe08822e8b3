// The dialog object framework of the Windows program: one dialog procedure for every template,
// forwarding to the dialog object stored in the window's user data.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "platform/win32/Win32Api.h"

namespace kx::win32ui {

// The message a dialog posts to itself when shown, so that OnShow runs once it is painted.
constexpr UINT WM_SHOWN = WM_USER + 100;

class TDialogObj {
 public:
  TDialogObj(HWND parent, std::string templateName);
  virtual ~TDialogObj() = default;
  TDialogObj(const TDialogObj&) = delete;
  TDialogObj& operator=(const TDialogObj&) = delete;

  // Sets the text of the control id when the dialog has it.
  virtual void SetItemText(int id, const std::string& text);
  virtual void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Commands 2 to 8 end the dialog with their value; others (IDOK too) are not handled.
  virtual bool HandleCommand(UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool HandleShowWindow(UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Shows the dialog modally from DialogModule() and returns accepted. A template the module
  // lacks shows nothing and returns false. An exception raised by a handler or by OnShow ends
  // the dialog and is raised again here, outside the system's code.
  virtual bool Execute();

  HWND Window() const { return window_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  void SetOnShow(std::function<void(TDialogObj&)> onShow) { onShow_ = std::move(onShow); }

 protected:
  // Ends the modal loop with result.
  void End(INT_PTR result);

  std::string templateName_;
  HWND parent_ = nullptr;
  HWND window_ = nullptr;
  bool accepted_ = false;
  std::string caption_;
  std::function<void(TDialogObj&)> onShow_;
  bool centre_ = true;

 private:
  friend INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  std::exception_ptr failure_;
};

// The base of the setup's dialogs: pumps one pending message before showing the dialog.
class TSEDialog : public TDialogObj {
 public:
  using TDialogObj::TDialogObj;
  bool Execute() override;
};

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The module handle the templates come from.
HINSTANCE DialogInstance();

}  // namespace kx::win32ui

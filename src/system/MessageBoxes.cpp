// The message boxes and waiting.
#include "system/MessageBoxes.h"

#include "dialogs/Ui.h"
#include "platform/Process.h"
#include "system/Texts.h"

namespace kx {

namespace {

constexpr uint32_t kConfirmStyle = Mb::YesNo | Mb::IconQuestion | Mb::TaskModal;
constexpr uint32_t kErrorStyle = Mb::IconError | Mb::TaskModal | Mb::SetForeground;
constexpr uint32_t kErrorBeep = Mb::IconError;

}  // namespace

const char* const kConfirmCaption = "Confirmation";
const char* const kErrorCaption = "Error";

bool ConfirmBox(const std::string& text) {
  return Ui().MessageBox(ExpandLineBreaks(text), kConfirmCaption, kConfirmStyle) == Id::Yes;
}

void ErrorBox(const std::string& text) {
  os::MessageBeep(kErrorBeep);
  Ui().MessageBox(ExpandLineBreaks(text), kErrorCaption, kErrorStyle);
}

void CentreWindow(os::WindowHandle reference, os::WindowHandle window) {
  os::CentreWindow(reference, window);
}

void ProcessOneMessage() {
  os::ProcessOneMessage();
}

void WaitWithCallback(int32_t milliseconds, const std::function<void()>& callback) {
  constexpr int32_t kSlice = 50;
  for (int32_t waited = 0; waited < milliseconds; waited += kSlice) {
    os::WaitOnSelf(kSlice);
    if (callback) callback();
  }
}

}  // namespace kx

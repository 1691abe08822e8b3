// The process-wide user interface: the one set last, else the platform's default (Win32
// dialogs on Windows, the console or scripted interface on Linux).
#include "dialogs/Ui.h"

#include <mutex>
#include <utility>

#include "dialogs/script/UiFactory.h"

namespace kx {

#if defined(_WIN32)
// The dialog templates of the Windows build (dialogs/win32).
std::unique_ptr<TUserInterface> CreateWin32UserInterface();
#endif

namespace {

std::mutex uiMutex;
std::unique_ptr<TUserInterface> currentUi;

std::unique_ptr<TUserInterface> CreateDefaultUserInterface() {
#if defined(_WIN32)
  return CreateWin32UserInterface();
#else
  return CreateUserInterfaceFromEnvironment();
#endif
}

}  // namespace

int TUserInterface::ChoiceDialog(const std::string& /*text*/) {
  return 0;
}

int TUserInterface::ListViewDialog(const std::vector<ListViewColumn>& /*columns*/,
                                   TListViewHandler& /*handler*/) {
  return Id::Cancel;
}

TUserInterface& Ui() {
  std::lock_guard lock(uiMutex);
  if (!currentUi) currentUi = CreateDefaultUserInterface();
  return *currentUi;
}

void SetUserInterface(std::unique_ptr<TUserInterface> ui) {
  std::unique_ptr<TUserInterface> previous;
  {
    std::lock_guard lock(uiMutex);
    previous = std::exchange(currentUi, std::move(ui));
  }
  // previous ends here, outside the lock: a scripted interface reports its unused answers.
}

std::unique_ptr<TUserInterface> CreateUserInterfaceFromEnvironment() {
  return script::CreateUserInterface(script::UiSettingsFromEnvironment());
}

void CloseUserInterface() {
  SetUserInterface(nullptr);
}

}  // namespace kx

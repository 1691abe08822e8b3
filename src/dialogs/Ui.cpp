// The process-wide user interface: the one set last, else the platform's default (Win32
// dialogs on Windows, the console or scripted interface on Linux).
#include "dialogs/Ui.h"

#include <utility>

#include "platform/Sync.h"
#include "platform/Terminal.h"

#if !defined(_WIN32)
#include "dialogs/script/UiFactory.h"
#endif

namespace kx {

#if defined(_WIN32)
// The dialog templates of the Windows build (dialogs/win32).
std::unique_ptr<TUserInterface> CreateWin32UserInterface();
#endif

namespace {

os::Mutex uiMutex;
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

const char* RunOutcomeName(int code) {
  switch (code) {
    case RunCode::Completed:
      return "completed";
    case RunCode::Interface:
      return "interface";
    case RunCode::NoInternet:
      return "internet";
    default:
      return "aborted";
  }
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

#if !defined(_WIN32)
std::unique_ptr<TUserInterface> CreateUserInterfaceFromEnvironment() {
  return script::CreateUserInterface(script::UiSettingsFromEnvironment());
}
#endif

TRunOutcome EndRun(const char* program, TRunOutcome outcome) {
  TUserInterface* ui = nullptr;
  {
    std::lock_guard lock(uiMutex);
    ui = currentUi.get();
  }
  if (ui != nullptr) {
    const std::string misfit = ui->EndOfRun();
    if (!misfit.empty() &&
        (outcome.code == RunCode::Completed || outcome.code == RunCode::Aborted)) {
      outcome = {RunCode::Interface, "the answers did not fit the dialogs: " + misfit};
    }
    ui->RecordOutcome(outcome);
  }
#if defined(_WIN32)
  (void)program;
#else
  if (outcome.code != RunCode::Completed) {
    os::WriteErr(std::string(program) + ": " + outcome.reason + "\n");
  }
#endif
  return outcome;
}

void CloseUserInterface() {
  SetUserInterface(nullptr);
}

}  // namespace kx

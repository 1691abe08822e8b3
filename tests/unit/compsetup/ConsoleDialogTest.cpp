// The component dialogs of the console interface on a real pseudo-terminal: a child process shows
// the dialog, the test types into the terminal and reads what it shows.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "compsetup/AskDownload.h"
#include "compsetup/iNetDlg.h"
#include "dialogs/console/ConsoleUi.h"
#include "support/PtyChild.h"

namespace kx {
namespace {

TEST(ConsoleComponentDialogs, TheChoiceTakesItsKeysAndCancelsOnCtrlC) {
  const auto choice = [] {
    SetUserInterface(std::make_unique<console::TConsoleUserInterface>());
    return NeedDownloadDlgExecute("Components are missing.\\nHow?");
  };
  const char* prompt =
      "[D]ownload automatically from the Internet / Download [m]anually, show me how... / [U]se "
      "local files that I have downloaded / [C]ancel (Enter: Download automatically from the "
      "Internet): ";
  test::RunPtyCases(choice,
                    {
                        {"Enter", {{"How?", ""}, {prompt, "\n"}}, 1},
                        {"manual", {{prompt, "m\n"}}, 2},
                        {"local", {{prompt, "u\n"}}, 3},
                        {"cancel", {{prompt, "c\n"}}, 0},
                        {"Ctrl-C", {{prompt, "\x03"}}, 0},
                    },
                    100);
}

// The download dialog with one component and a stand-in download: after Download it shows
// progress, then waits until the Abort question has been answered No, then finishes. Abort
// answered Yes ends the dialog with 3.
int DownloadDialog() {
  SetUserInterface(std::make_unique<console::TConsoleUserInterface>());
  TLVDialogInfoQV info;
  info.Columns.AddColumn("Component To Download", 220);
  info.Columns.AddColumn("Size", 50);
  TLVItemQV& item = info.Items.AddItem();
  item.Caption = "Runtime";
  item.SubItems = {"10K", "http://x/rt.stg"};
  info.MessageText = "Click Download.";
  info.StatusText = "The total size is 10K.";
  info.OKCaption = "&Download";
  info.CancelCaption = "&Abort";
  std::atomic<bool> declined = false;
  std::thread worker;
  info.OnOK = [&](TLVDialogInfoQV& i) {
    i.Dialog->EnableControl(LvCtl::Download, false);
    const std::shared_ptr<TDialogQueue> queue = i.Queue;
    TLVDialogInfoQV* shared = &i;
    worker = std::thread([queue, shared, &declined] {
      queue->Send([shared] {
        ShowProgressView(*shared->Dialog);
        SetProgress(*shared->Dialog, *shared, "Downloading Runtime ...", "%50 Done (5K)", 50);
      });
      while (!declined && !queue->Closed())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      queue->Send([shared] {
        shared->Items.Clear();
        RefreshItems(*shared->Dialog, *shared);
      });
      queue->Post(kDownloadDoneCommand);
    });
  };
  info.OnCancel = [&](TLVDialogInfoQV& i) {
    if (Ui().MessageBox("Are you sure?", "Confirmation", Mb::YesNo | Mb::DefButton2) == Id::Yes) {
      i.Queue->Close();
      i.Dialog->EndDialog(3);
    } else {
      declined = true;
    }
  };
  info.OnDone = [&](TLVDialogInfoQV& i) { i.Dialog->EndDialog(7); };
  const int result = ListViewDlgExecute(info);
  if (worker.joinable()) worker.join();
  return result;
}

TEST(ConsoleComponentDialogs, TheDownloadDialogShowsTheListTheProgressAndAsksOnCtrlC) {
  const char* prompt = "[D]ownload / [A]bort (Enter: Download): ";
  test::RunPtyCases(
      DownloadDialog,
      {
          {"download, Ctrl-C, No",
           {{"== Internet Setup ==", ""},
            {"Click Download.", ""},
            {"Component To Download  Size", ""},
            {"Runtime  10K  http://x/rt.stg", ""},
            {"The total size is 10K.", ""},
            {prompt, "d\n"},
            {"Downloading Runtime ...  %50 Done (5K)", "\x03"},
            {"Are you sure?", "n\n"}},
           7},
          {"download, Ctrl-C, Yes",
           {{prompt, "\n"}, {"%50 Done", "\x03"}, {"Are you sure?", "y\n"}},
           3},
          {"abort declined, then download",
           {{prompt, "a\n"}, {"Are you sure?", "n\n"}, {prompt, "d\n"}},
           7},
          {"Ctrl-C in the intro asks Abort", {{prompt, "\x03"}, {"Are you sure?", "y\n"}}, 3},
      },
      100);
}

}  // namespace
}  // namespace kx

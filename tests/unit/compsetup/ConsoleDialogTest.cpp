// The component dialogs of the console interface on a real pseudo-terminal: a child process shows
// the dialog, the test types into the terminal and reads what it shows.
#include <poll.h>
#include <pty.h>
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

namespace kx {
namespace {

// A child process running body on a new pseudo-terminal; body's result is its exit code.
class PtyChild {
 public:
  explicit PtyChild(const std::function<int()>& body) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      int code = 99;
      try {
        code = body();
      } catch (...) {
      }
      _exit(code);
    }
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // Reads until text shows after the previous match; false when the output ends first or
  // nothing comes for a long while.
  bool WaitFor(const std::string& text) {
    for (;;) {
      const size_t at = output_.find(text, searchFrom_);
      if (at != std::string::npos) {
        searchFrom_ = at + text.size();
        return true;
      }
      if (!ReadSome()) return false;
    }
  }
  void Send(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int Finish() {
    while (ReadSome()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome() {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    char buffer[1024];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string output_;
  size_t searchFrom_ = 0;
};

struct Step {
  const char* waitFor;
  const char* keys;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  int exitCode;
};

void RunCases(const std::function<int()>& body, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child(body);
    for (const Step& step : c.steps) {
      ASSERT_TRUE(child.WaitFor(step.waitFor)) << step.waitFor << " not in\n" << child.Output();
      child.Send(step.keys);
    }
    EXPECT_EQ(child.Finish(), c.exitCode) << child.Output();
  }
}

TEST(ConsoleComponentDialogs, TheChoiceTakesItsKeysAndCancelsOnCtrlC) {
  const auto choice = [] {
    SetUserInterface(std::make_unique<console::TConsoleUserInterface>());
    return NeedDownloadDlgExecute("Components are missing.\\nHow?");
  };
  const char* prompt =
      "[D]ownload automatically from the Internet / Download [m]anually, show me how... / [U]se "
      "local files that I have downloaded / [C]ancel (Enter: Download automatically from the "
      "Internet): ";
  RunCases(choice, {
                       {"Enter", {{"How?", ""}, {prompt, "\n"}}, 1},
                       {"manual", {{prompt, "m\n"}}, 2},
                       {"local", {{prompt, "u\n"}}, 3},
                       {"cancel", {{prompt, "c\n"}}, 0},
                       {"Ctrl-C", {{prompt, "\x03"}}, 0},
                   });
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
  RunCases(DownloadDialog,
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
           });
}

}  // namespace
}  // namespace kx

// The download dialog's plumbing: the queue that carries the download thread's work to the
// dialog's thread, the operations on the open dialog, ListViewDlgExecute with the scripted
// interface, the choice dialog, and the missing Internet library.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FakeWinInet.h"
#include "base/KxError.h"
#include "compsetup/AskDownload.h"
#include "compsetup/DlgHelper.h"
#include "compsetup/WinInetDyn.h"
#include "compsetup/iNetDlg.h"
#include "dialogs/ComponentDialogs.h"
#include "platform/posix/BuiltinModules.h"
#include "support/ScriptedUi.h"
#include "support/SetupRunner.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// Dispatches until done() holds (every wait is short; a broken queue fails the test through the
// bound instead of hanging).
void DispatchUntil(TDialogQueue& queue, const std::function<bool()>& done,
                   const std::function<void(int)>& onCommand = {}) {
  for (int i = 0; i < 2000 && !done(); ++i)
    queue.Dispatch(10ms, onCommand);
  ASSERT_TRUE(done());
}

TEST(DialogQueue, SentRequestsAndPostedCommandsRunOnTheDialogThreadInOrder) {
  TDialogQueue queue;
  const std::thread::id dialogThread = std::this_thread::get_id();
  std::vector<std::string> seen;
  std::atomic<bool> finished = false;
  bool sentOk = true;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      sentOk = queue.Send([&, i] {
        EXPECT_EQ(std::this_thread::get_id(), dialogThread);
        seen.push_back("send " + std::to_string(i));
      }) && sentOk;
    }
    queue.Post(200);
    finished = true;
  });
  DispatchUntil(
      queue, [&] { return seen.size() == 4; },
      [&](int command) { seen.push_back("command " + std::to_string(command)); });
  worker.join();
  EXPECT_TRUE(sentOk);
  EXPECT_EQ(seen, (std::vector<std::string>{"send 0", "send 1", "send 2", "command 200"}));
  EXPECT_FALSE(queue.Dispatch(1ms, {}));
}

TEST(DialogQueue, OnTheDialogThreadASendRunsAtOnce) {
  TDialogQueue queue;
  int runs = 0;
  EXPECT_TRUE(queue.Send([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
  queue.Close();
  EXPECT_FALSE(queue.Send([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
}

TEST(DialogQueue, ClosingReleasesAWaitingSenderWithoutRunningItsRequest) {
  TDialogQueue queue;
  std::atomic<int> state = 0;  // 1: about to send, 2: Send returned false, 3: returned true
  bool ran = false;
  std::thread worker([&] {
    state = 1;
    state = queue.Send([&] { ran = true; }) ? 3 : 2;
  });
  while (state == 0)
    std::this_thread::yield();
  queue.Close();
  worker.join();
  // Either it was queued and dropped, or it came after the close: never run.
  EXPECT_EQ(state, 2);
  EXPECT_FALSE(ran);
  queue.Post(200);
  EXPECT_FALSE(queue.Dispatch(1ms, [](int) { ADD_FAILURE() << "posted after the close"; }));
  std::thread late([&] { EXPECT_FALSE(queue.Send([&] { ran = true; })); });
  late.join();
  EXPECT_FALSE(ran);
}

TEST(DialogQueue, AnErrorOfARequestIsRaisedInTheSender) {
  TDialogQueue queue;
  std::string caught;
  std::atomic<bool> returned = false;
  std::thread worker([&] {
    try {
      queue.Send([] { throw Exception("dialog gone wrong"); });
    } catch (const Exception& e) {
      caught = e.what();
    }
    returned = true;
  });
  DispatchUntil(queue, [&] { return returned.load(); });
  worker.join();
  EXPECT_EQ(caught, "dialog gone wrong");
}

TEST(DialogOperations, ProgressTextsAndTheViews) {
  TLVDialogInfoQV info;
  TListViewModel dialog;
  SetProgress(dialog, info, "Downloading A ...", "%45 Done (432K)", 45);
  EXPECT_EQ(dialog.Position(), 45);
  EXPECT_EQ(dialog.Text(LvCtl::Status1), "Downloading A ...");
  EXPECT_EQ(dialog.Text(LvCtl::Status2), "%45 Done (432K)");

  EXPECT_FALSE(dialog.InProgressView());
  ShowProgressView(dialog);
  EXPECT_TRUE(dialog.InProgressView());
  EXPECT_TRUE(dialog.Visible(LvCtl::Status1));
  EXPECT_TRUE(dialog.Visible(LvCtl::Status2));
  EXPECT_FALSE(dialog.Visible(LvCtl::Icon));
  EXPECT_FALSE(dialog.Visible(LvCtl::Message));
  EXPECT_TRUE(dialog.Animated());

  // Once terminating, the bar and the first line still move; the second keeps its text.
  info.ViewState = ViewState::Terminating;
  SetTerminatingText(dialog, "Terminating. Please wait...");
  SetProgress(dialog, info, "Downloading B ...", "%50 Done (1K)", 50);
  EXPECT_EQ(dialog.Position(), 50);
  EXPECT_EQ(dialog.Text(LvCtl::Status1), "Downloading B ...");
  EXPECT_EQ(dialog.Text(LvCtl::Status2), "Terminating. Please wait...");
  EXPECT_EQ(dialog.Text(LvCtl::Message), "Terminating. Please wait...");

  info.Items.AddItem().Caption = "A";
  TLVItemQV& b = info.Items.AddItem();
  b.Caption = "B";
  b.SubItems = {"1K"};
  info.StatusText = "The total size is 1K.";
  RefreshItems(dialog, info);
  ASSERT_EQ(dialog.Rows().size(), 2u);
  EXPECT_EQ(TListViewModel::RowText(dialog.Rows()[1]), "B  1K");
  EXPECT_EQ(dialog.Text(LvCtl::StatusBar), "The total size is 1K.");
}

TEST(ListViewDlgExecute, FillsTheDialogAndCallsTheCallbacksForItsCommands) {
  test::ScriptedUi ui("list download abort 10\nbox no\n");
  TLVDialogInfoQV info;
  info.Columns.AddColumn("Component To Download", 220);
  TLVItemQV& item = info.Items.AddItem();
  item.Caption = "A";
  item.SubItems = {"10B", "http://x/a.stg"};
  info.MessageText = "Press Download.";
  info.StatusText = "Total";
  info.OKCaption = "&Download";
  info.CancelCaption = "&Abort";
  std::vector<std::string> calls;
  std::thread worker;
  info.OnOK = [&](TLVDialogInfoQV& i) {
    calls.push_back("ok");
    i.Dialog->EnableControl(LvCtl::Download, false);
    // The work of another thread reaches the dialog through the queue.
    std::shared_ptr<TDialogQueue> queue = i.Queue;
    TLVDialogInfoQV* shared = &i;
    worker = std::thread([queue, shared] {
      queue->Send([shared] { shared->Dialog->BytesReceived(10); });
      queue->Send([shared] { shared->Dialog->BytesReceived(20); });
      queue->Post(kDownloadDoneCommand);
    });
  };
  info.OnCancel = [&](TLVDialogInfoQV&) {
    calls.push_back("cancel " +
                    std::to_string(Ui().MessageBox("Sure?", "Confirmation", Mb::YesNo)));
  };
  info.OnDone = [&](TLVDialogInfoQV& i) {
    calls.push_back("done");
    i.Dialog->EndDialog(7);
  };
  EXPECT_EQ(ListViewDlgExecute(info), 7);
  worker.join();
  EXPECT_EQ(calls, (std::vector<std::string>{"ok", "cancel 7", "done"}));
  EXPECT_EQ(info.Dialog, nullptr);
  EXPECT_TRUE(info.Queue->Closed());
  const std::vector<std::string> shown = ui.Transcript();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1],
            "{\"kind\": \"list\", \"caption\": \"Internet Setup\", \"text\": \"Press Download.\", "
            "\"buttons\": [\"&Download\", \"&Abort\"], \"answer\": \"download\", \"position\": 0, "
            "\"items\": [\"A  10B  http://x/a.stg\"], \"bytes\": 20}");
  EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
}

TEST(NeedDownloadDlgExecute, ExpandsTheMessageAndReturnsTheChoice) {
  for (int choice = 0; choice <= 3; ++choice) {
    test::ScriptedUi ui("choice " + std::to_string(choice) + "\n");
    EXPECT_EQ(NeedDownloadDlgExecute("Need\\nthem"), choice);
    ASSERT_EQ(ui.Transcript().size(), 1u);
    EXPECT_NE(ui.Transcript()[0].find("\"text\": \"Need\\r\\nthem\""), std::string::npos);
  }
  test::ScriptedUi invalid("choice 7\n");
  EXPECT_EQ(NeedDownloadDlgExecute("Need them"), DownloadChoice::Cancel);
  EXPECT_EQ(invalid.Errors().size(), 1u);
}

void* NoEntryPoints(const char*) {
  return nullptr;
}

void* WithoutConnect(const char* name) {
  return std::string(name) == "InternetConnectA" ? nullptr
                                                 : reinterpret_cast<void*>(&WithoutConnect);
}

TEST(WinetLibDeathTest, AMissingLibraryOrEntryPointEndsTheProcessWithCode8) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto lookup : {&NoEntryPoints, &WithoutConnect}) {
    EXPECT_EXIT(
        {
          test::ScriptedUi ui("box ok\n");
          os::posix::RegisterBuiltinModule("wininet.dll", lookup);
          TWinetLib library;
        },
        ::testing::ExitedWithCode(8), "");
  }
}

TEST(WinetLib, LoadsTheEntryPointsItForwardsTo) {
  test::fakeinet::Install();
  const TWinetLib& library = WinetLib();
  EXPECT_TRUE(library.Loaded());
  inet::HINTERNET session = library.InternetOpenA("agent", 0, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(test::fakeinet::OpenHandles(), 1);
  EXPECT_NE(library.InternetCloseHandle(session), 0);
  EXPECT_EQ(test::fakeinet::OpenHandles(), 0);
}

}  // namespace
}  // namespace kx

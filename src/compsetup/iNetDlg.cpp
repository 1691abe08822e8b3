// The component download dialog: the dialog procedure over the user interface, and the
// operations that change the open dialog.
#include "compsetup/iNetDlg.h"

#include "base/Text.h"
#include "compsetup/LogUtils.h"

namespace kx {

namespace {

std::vector<ListViewRow> RowsOf(const TLVItemsQV& items) {
  std::vector<ListViewRow> rows;
  for (int i = 0; i < items.Count(); ++i) {
    const TLVItemQV& item = items[i];
    rows.push_back({item.Caption, item.SubItems, item.ImageIndex});
  }
  return rows;
}

// The dialog procedure: fills the dialog when it opens, calls the callbacks for the commands
// (it never ends the dialog itself) and runs what the download thread sends.
class Procedure : public TListViewHandler {
 public:
  explicit Procedure(TLVDialogInfoQV& info) : info_(info) {}

  void OnInit(TListViewWindow& window) override {
    info_.Dialog = &window;
    RefreshItems(window, info_);
    window.SetControlText(LvCtl::Download, info_.OKCaption);
    window.SetControlText(LvCtl::Abort, info_.CancelCaption);
    window.SetControlText(LvCtl::Message, info_.MessageText);
    window.SetControlText(LvCtl::Status1, "");
    window.SetControlText(LvCtl::Status2, "");
    window.ShowControl(LvCtl::Progress, false);
  }
  void OnCommand(TListViewWindow& window, int command) override {
    info_.Dialog = &window;
    const TLVDialogInfoQV::Callback* callback = nullptr;
    if (command == LvCtl::Download) callback = &info_.OnOK;
    if (command == LvCtl::Abort) callback = &info_.OnCancel;
    if (command == kDownloadDoneCommand) callback = &info_.OnDone;
    if (callback != nullptr && *callback) (*callback)(info_);
  }
  bool DispatchPending(TListViewWindow& window, int timeoutMs) override {
    info_.Dialog = &window;
    return info_.Queue->Dispatch(std::chrono::milliseconds(timeoutMs),
                                 [&](int command) { OnCommand(window, command); });
  }
  std::vector<std::string> Icons() const override { return info_.ImageList; }
  void WakeBy(std::function<void(int)> notify) override {
    info_.Queue->SetNotifier(std::move(notify));
  }

 private:
  TLVDialogInfoQV& info_;
};

}  // namespace

int ListViewDlgExecute(TLVDialogInfoQV& info) {
  Logger().Log("START ListViewDlgExecute");
  std::vector<ListViewColumn> columns;
  for (const TLVColumnQV& column : info.Columns.Items())
    columns.push_back({column.Caption, column.Width});
  Procedure procedure(info);
  int result = Id::Cancel;
  try {
    result = Ui().ListViewDialog(columns, procedure);
  } catch (...) {
    info.Queue->Close();
    info.Dialog = nullptr;
    throw;
  }
  // Nothing that the download still sends may reach the closed dialog.
  info.Queue->Close();
  info.Dialog = nullptr;
  Logger().Log(Format("FINISH ListViewDlgExecute, Result: \"%d\"", result));
  return result;
}

void SetProgress(TListViewWindow& dialog, const TLVDialogInfoQV& info, const std::string& first,
                 const std::string& second, int position) {
  dialog.SetProgressPosition(position);
  dialog.SetControlText(LvCtl::Status1, first);
  if (info.ViewState != ViewState::Terminating) dialog.SetControlText(LvCtl::Status2, second);
}

void SetMessageText(TListViewWindow& dialog, const std::string& text) {
  dialog.SetControlText(LvCtl::Message, text);
}

void SetTerminatingText(TListViewWindow& dialog, const std::string& text) {
  dialog.SetControlText(LvCtl::Status2, text);
  dialog.SetControlText(LvCtl::Message, text);
}

void RefreshItems(TListViewWindow& dialog, const TLVDialogInfoQV& info) {
  dialog.SetRows(RowsOf(info.Items));
  dialog.SetControlText(LvCtl::StatusBar, info.StatusText);
}

void ShowProgressView(TListViewWindow& dialog) {
  dialog.ShowControl(LvCtl::Icon, false);
  dialog.ShowControl(LvCtl::Message, false);
  dialog.ShowControl(LvCtl::Progress, true);
  dialog.ShowControl(LvCtl::Status1, true);
  dialog.ShowControl(LvCtl::Status2, true);
  dialog.PlayAnimation();
}

}  // namespace kx

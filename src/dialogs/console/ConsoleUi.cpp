// The console user interface: headings, texts and button choices on the terminal, the licence
// pager, hidden password input, the folder question and the one-line progress bar.
#include "dialogs/console/ConsoleUi.h"

#include <algorithm>

#include "base/Text.h"
#include "dialogs/ComponentDialogs.h"
#include "dialogs/SetupDialogs.h"
#include "dialogs/console/ConsoleText.h"
#include "platform/Terminal.h"

namespace kx::console {

namespace {

constexpr size_t kMaxPasswordLength = 127;  // what the password edit of the dialog takes
constexpr const char* kLicenseQuestion =
    "Do you accept all of the terms of the preceding License Agreement? If you choose No, Setup "
    "will close. To continue you must accept this agreement.";

std::string OrDefault(const std::string& label, const char* fallback) {
  return label.empty() ? std::string(fallback) : label;
}

// What the user typed, in the code page of the setup's texts.
std::string Typed(const std::string& line) {
  return FromTerminal(line).value_or(line);
}

}  // namespace

// Ctrl-C raises the interrupt flag instead of ending the process while at least one dialog is
// open; each dialog starts and ends with the flag cleared.
class TConsoleUserInterface::InterruptScope {
 public:
  explicit InterruptScope(std::atomic<int>& depth) : depth_(depth) {
    if (depth_++ == 0) os::InstallInterruptHandler();
    os::ClearInterrupt();
  }
  ~InterruptScope() {
    os::ClearInterrupt();
    if (--depth_ == 0) os::RestoreInterruptHandler();
  }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  std::atomic<int>& depth_;
};

// The bar on one line, redrawn in place on a terminal; one line per file when the output is
// not a terminal. Ctrl-C noticed at SetPosition is the Cancel button.
class TConsoleUserInterface::Progress : public TProgressControl {
 public:
  Progress() : terminal_(os::StdoutIsTerminal()) {}

  bool SetPosition(int percent) override {
    position_ = std::clamp(percent, 0, 100);
    if (!cancelled_ && os::InterruptRequested()) {
      cancelled_ = true;
      os::ClearInterrupt();
    }
    if (terminal_) Draw();
    return !cancelled_;
  }
  void Finish(bool success) override {
    finished_ = true;
    success_ = success;
  }
  void FileStarted(int, const std::string& path) override {
    file_ = path;
    if (terminal_) {
      Draw();
    } else {
      os::WriteOut(ToTerminal(Line()) + "\n");
    }
  }

  // Leaves the bar's line.
  void End() {
    if (terminal_) {
      Draw();
      os::WriteOut("\n");
    } else {
      os::WriteOut(ToTerminal(Line()) + "\n");
    }
    if (cancelled_) os::WriteOut("Cancelled.\n");
  }
  bool Outcome() const { return finished_ && success_; }

 private:
  std::string Line() const {
    return ProgressLine(position_, cancelled_ ? "Cancelling..." : file_, os::TerminalWidth());
  }
  void Draw() {
    const std::string line = Line();
    if (line == drawn_) return;
    drawn_ = line;
    os::WriteOut("\r" + ToTerminal(line) + "\x1b[K");
  }

  bool terminal_;
  int position_ = 0;
  std::string file_;
  std::string drawn_;
  bool cancelled_ = false;
  bool finished_ = false;
  bool success_ = false;
};

void TConsoleUserInterface::Show(const std::string& caption, const std::string& text) {
  std::string out = "\n";
  if (!caption.empty()) out += "== " + ToTerminal(caption) + " ==\n";
  if (!text.empty()) out += ToTerminal(text) + "\n";
  os::WriteOut(out);
}

std::optional<size_t> TConsoleUserInterface::Ask(const std::vector<std::string>& labels,
                                                 std::optional<size_t> defaultIndex) {
  const std::vector<Choice> choices = MakeChoices(labels);
  const std::string prompt = ToTerminal(ChoicePrompt(choices, defaultIndex));
  for (;;) {
    const std::optional<std::string> line = os::ReadLine(false, prompt);
    if (!line) {
      os::WriteOut("\n");
      return std::nullopt;
    }
    if (const std::optional<size_t> pick = MatchChoice(choices, Typed(*line), defaultIndex)) {
      return pick;
    }
    os::WriteOut("Please type one of the keys in brackets.\n");
  }
}

bool TConsoleUserInterface::Page(const std::string& text) {
  const int width = os::TerminalWidth();
  const std::vector<std::string> lines =
      WrapText(text, static_cast<size_t>(std::max(width - 1, 10)));
  if (!os::StdoutIsTerminal()) {
    std::string all;
    for (const std::string& line : lines)
      all += ToTerminal(line) + "\n";
    os::WriteOut(all);
    return true;
  }
  const size_t page = static_cast<size_t>(std::max(os::TerminalHeight() - 2, 3));
  size_t shown = 0;
  while (shown < lines.size()) {
    std::string screen;
    const size_t end = std::min(lines.size(), shown + page);
    for (; shown < end; ++shown)
      screen += ToTerminal(lines[shown]) + "\n";
    os::WriteOut(screen);
    if (shown == lines.size()) break;
    const std::optional<std::string> line =
        os::ReadLine(false, "-- More: Enter for the next page, q to skip to the question -- ");
    if (!line) {
      os::WriteOut("\n");
      return false;
    }
    if (SameText(Trim(*line), "q")) break;
  }
  return true;
}

int TConsoleUserInterface::MessageBox(const std::string& text, const std::string& caption,
                                      uint32_t style, os::WindowHandle /*owner*/) {
  InterruptScope scope(interruptDepth_);
  Show(caption, text);
  const std::vector<BoxButton> buttons = MessageBoxButtons(style);
  std::vector<std::string> labels;
  for (const BoxButton& b : buttons)
    labels.emplace_back(b.label);
  const std::optional<size_t> pick = Ask(labels, DefaultButtonIndex(style));
  return pick ? buttons[*pick].id : CancelLikeButton(style);
}

bool TConsoleUserInterface::ConfirmDialog(const std::string& caption, const std::string& text,
                                          const std::string& yesText, const std::string& noText) {
  InterruptScope scope(interruptDepth_);
  Show(caption, text);
  const std::optional<size_t> pick = Ask({OrDefault(yesText, "Yes"), OrDefault(noText, "No")}, 0);
  return pick == 0u;
}

void TConsoleUserInterface::MessageDialog(const std::string& caption, const std::string& text,
                                          const std::string& okText) {
  InterruptScope scope(interruptDepth_);
  Show(caption, text);
  Ask({OrDefault(okText, "OK")}, 0);
}

bool TConsoleUserInterface::LicenseDialog(const std::string& text) {
  InterruptScope scope(interruptDepth_);
  Show("License Agreement", "");
  if (!Page(text)) return false;
  os::WriteOut("\n" + ToTerminal(kLicenseQuestion) + "\n");
  return Ask({"&Yes", "&No"}, std::nullopt) == 0u;
}

bool TConsoleUserInterface::PasswordDialog(const PasswordDialogTexts& texts,
                                           const std::function<bool(const std::string&)>& check) {
  InterruptScope scope(interruptDepth_);
  Show(texts.caption, texts.prompt);
  for (;;) {
    const std::optional<std::string> line = os::ReadLine(true, "Password (Enter alone cancels): ");
    if (!line || !os::StdinIsTerminal()) os::WriteOut("\n");  // the Enter was not echoed
    if (!line || line->empty()) return false;
    if (check(Typed(*line).substr(0, kMaxPasswordLength))) return true;
    os::WriteOut("\a" + ToTerminal(texts.wrongPassword) + "\n");
  }
}

bool TConsoleUserInterface::ProgressDialog(const std::string& caption, const std::string& text,
                                           const std::string& /*cancelText*/,
                                           const std::function<void(TProgressControl&)>& onShow) {
  InterruptScope scope(interruptDepth_);
  Show(caption, text);
  Progress progress;
  progress.SetPosition(3);
  try {
    if (onShow) onShow(progress);
  } catch (...) {
    progress.End();
    throw;
  }
  progress.End();
  return progress.Outcome();
}

bool TConsoleUserInterface::BrowseForFolder(const std::string& caption, const std::string& prompt,
                                            std::string& folder) {
  InterruptScope scope(interruptDepth_);
  Show(caption, prompt);
  const std::string question =
      folder.empty() ? "Folder: " : "Folder [" + ToTerminal(folder) + "]: ";
  for (;;) {
    const std::optional<std::string> line = os::ReadLine(false, question);
    if (!line) {
      os::WriteOut("\n");
      return false;
    }
    const std::string typed = Trim(*line);
    if (typed.empty()) {
      if (!folder.empty()) return true;
      continue;
    }
    std::optional<std::string> path = FromTerminal(typed);
    if (!path) {
      os::WriteOut("The folder name has characters that Windows cannot use here.\n");
      continue;
    }
    std::replace(path->begin(), path->end(), '/', '\\');
    if (IsFullWindowsPath(*path)) {
      folder = *path;
      return true;
    }
    os::WriteOut(
        "Please type a full Windows path such as C:\\Program Files\\App (Ctrl-C to "
        "cancel).\n");
  }
}

int TConsoleUserInterface::ChoiceDialog(const std::string& text) {
  InterruptScope scope(interruptDepth_);
  Show(kInternetSetupCaption, text);
  const std::optional<size_t> pick =
      Ask({kChoiceOptions[0], kChoiceOptions[1], kChoiceOptions[2], "&Cancel"}, 0);
  if (!pick || *pick == 3) return 0;
  return static_cast<int>(*pick) + 1;
}

// What the console shows of the download dialog once Download was pressed: a new message, the
// bar with both status lines (redrawn in place on a terminal, a line per component otherwise)
// and what is left to download.
class TConsoleUserInterface::DownloadView {
 public:
  explicit DownloadView(const TListViewModel& window)
      : window_(window),
        terminal_(os::StdoutIsTerminal()),
        message_(window.Text(LvCtl::Message)),
        rows_(window.Rows()) {}

  void Update() {
    if (window_.Text(LvCtl::Message) != message_ && !window_.InProgressView()) {
      message_ = window_.Text(LvCtl::Message);
      Break();
      os::WriteOut(ToTerminal(message_) + "\n");
    }
    if (window_.InProgressView()) DrawProgress();
    if (RowTexts(window_.Rows()) != RowTexts(rows_)) {
      rows_ = window_.Rows();
      Break();
      std::string out;
      if (!rows_.empty()) {
        out = "Still to download:";
        for (const ListViewRow& row : rows_)
          out += " " + row.caption;
        out += "\n" + window_.Text(LvCtl::StatusBar) + "\n";
      }
      os::WriteOut(ToTerminal(out));
    }
  }
  // Ends the bar's line, so that what follows starts on a line of its own.
  void Break() {
    if (open_) os::WriteOut("\n");
    open_ = false;
    drawn_.clear();
  }

 private:
  static std::vector<std::string> RowTexts(const std::vector<ListViewRow>& rows) {
    std::vector<std::string> texts;
    for (const ListViewRow& row : rows)
      texts.push_back(TListViewModel::RowText(row));
    return texts;
  }
  void DrawProgress() {
    const std::string first = window_.Text(LvCtl::Status1);
    const std::string label = first + "  " + window_.Text(LvCtl::Status2);
    const std::string line = ProgressLine(window_.Position(), label, os::TerminalWidth());
    if (terminal_) {
      if (line == drawn_) return;
      drawn_ = line;
      open_ = true;
      os::WriteOut("\r" + ToTerminal(line) + "\x1b[K");
    } else if (first != printedFirst_) {
      printedFirst_ = first;
      os::WriteOut(ToTerminal(first) + "\n");
    }
  }

  const TListViewModel& window_;
  bool terminal_;
  std::string message_;
  std::vector<ListViewRow> rows_;
  std::string drawn_;
  std::string printedFirst_;
  bool open_ = false;
};

int TConsoleUserInterface::ListViewDialog(const std::vector<ListViewColumn>& columns,
                                          TListViewHandler& handler) {
  constexpr int kDispatchWaitMs = 100;
  InterruptScope scope(interruptDepth_);
  TListViewModel window;
  handler.OnInit(window);
  Show(kInternetSetupCaption, window.Text(LvCtl::Message));
  std::string table;
  for (size_t i = 0; i < columns.size(); ++i)
    table += (i == 0 ? "" : "  ") + columns[i].caption;
  table += "\n";
  for (const ListViewRow& row : window.Rows())
    table += "  " + TListViewModel::RowText(row) + "\n";
  table += window.Text(LvCtl::StatusBar) + "\n";
  os::WriteOut(ToTerminal(table));

  // The intro view: Download or Abort, asked again after a declined Abort.
  while (!window.Ended() && window.Enabled(LvCtl::Download) && !window.InProgressView()) {
    const std::string download = OrDefault(window.Text(LvCtl::Download), "&Download");
    const std::string abort = OrDefault(window.Text(LvCtl::Abort), "&Abort");
    const std::optional<size_t> pick = Ask({download, abort}, 0);
    handler.OnCommand(window, pick == 0u ? LvCtl::Download : LvCtl::Abort);
  }
  DownloadView view(window);
  os::ClearInterrupt();
  while (!window.Ended()) {
    if (os::InterruptRequested()) {
      os::ClearInterrupt();
      view.Break();
      handler.OnCommand(window, LvCtl::Abort);
      continue;
    }
    handler.DispatchPending(window, kDispatchWaitMs);
    view.Update();
  }
  view.Break();
  return window.Result();
}

}  // namespace kx::console

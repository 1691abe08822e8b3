// kxdriver: runs a setup under Windows (or Wine) and answers its dialogs from outside, through
// their windows, from an answer file in the format of the Linux scripted interface; writes the
// same transcript lines. Used by the end-to-end tests and by `./kx screenshots`.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Answers.h"
#include "Windows.h"
#include "base/Text.h"

namespace kxdriver {

using kx::JsonString;

namespace {

constexpr DWORD kPollMs = 20;

// Control ids of the setup's dialog templates and of the shell's folder browser.
enum : int {
  kText = 10,
  kPasswordEdit = 11,
  kWrongPassword = 12,
  kProgressBar = 104,
  kComponentList = 101,  // the download dialog's list; the choice dialog's first option
  kChoiceText = 100,
  kListMessage = 103,
  kListStatus2 = 106,
  kBrowserTitle = 0x3742,
};

struct Options {
  std::string answers;
  std::string transcript;
  std::string shots;  // folder for the screenshot handshake; empty: none
  DWORD limitMs = 60000;
  std::string commandLine;
};

const char* OutcomeName(DWORD code) {
  switch (code) {
    case 0:
      return "completed";
    case 1:
      return "aborted";
    case 2:
      return "interface";
    case 8:
      return "internet";
    default:
      return "unknown";
  }
}

// The dialog a KIND of the answer file answers, for messages.
std::string DialogName(const std::string& kind) {
  static const std::map<std::string, std::string> names = {{"box", "message box"},
                                                           {"confirm", "confirmation"},
                                                           {"license", "licence dialog"},
                                                           {"message", "message"},
                                                           {"password", "password dialog"},
                                                           {"folder", "folder dialog"},
                                                           {"progress", "progress dialog"},
                                                           {"choice", "component choice dialog"},
                                                           {"list", "component download dialog"}};
  const auto it = names.find(kind);
  return it == names.end() ? kind : it->second;
}

// A folder answer as a Windows path with backslashes; empty for "cancel" or a relative path.
std::string FolderOf(const std::string& answer) {
  std::string folder = answer;
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
  const bool full = folder.size() >= 3 && folder[1] == ':' && folder[2] == '\\';
  return full ? folder : std::string();
}

// Makes the folder and its parents. The browser selects only folders that exist, and only those
// that existed when it listed their parent: a user would make it with the browser, the driver
// makes it before the setup starts.
void MakeFolders(const std::string& folder) {
  for (size_t pos = folder.find('\\', 3);; pos = folder.find('\\', pos + 1)) {
    CreateDirectoryA(folder.substr(0, pos).c_str(), nullptr);
    if (pos == std::string::npos) break;
  }
}

// One dialog being answered, from its first sight until its window goes.
struct Dialog {
  HWND window = nullptr;
  std::string kind;
  std::string caption;
  std::string text;
  std::vector<std::string> buttons;
  std::string answer;
  std::string error;
  int attempts = 0;        // password
  bool pressedOk = false;  // password: OK pressed with the last attempt
  bool waiting = false;    // password: wants the next attempt
  // list: Abort is pressed once the second status line shows at least this many bytes.
  std::optional<int64_t> abortAfter;
  bool abortAsked = false;   // list: the Abort question came (the button went grey)
  bool downloading = false;  // list: Download was pressed
  std::string status;        // list: the second status line at the last look
};

class Driver {
 public:
  explicit Driver(Options options) : options_(std::move(options)) {
    if (!options_.answers.empty()) answers_ = Answers::Load(options_.answers);
    if (!options_.transcript.empty()) {
      transcript_.open(options_.transcript, std::ios::binary | std::ios::trunc);
      if (!transcript_) {
        throw std::runtime_error("cannot create the transcript \"" + options_.transcript + "\"");
      }
    }
  }

  int Run();

 private:
  void Start();
  void Poll();
  void FirstSight(HWND window);
  void Answer(Dialog& dialog);
  void AnswerPassword(Dialog& dialog);
  void AnswerList(Dialog& dialog);
  void WatchList(Dialog& dialog);
  void Finished(Dialog& dialog);
  // The next line when it answers kind; reports the misfit and returns nothing otherwise.
  const kxdriver::Answer* Take(Dialog& dialog, const std::string& kind);
  void Report(Dialog& dialog, const std::string& message);
  // A picture of the dialog named after its kind, or after view when given.
  void Screenshot(const Dialog& dialog, const std::string& view = "");
  std::string Classify(HWND window);
  void WriteLine(const std::string& line);

  Options options_;
  Answers answers_;
  std::ofstream transcript_;
  PROCESS_INFORMATION process_{};
  std::map<HWND, Dialog> open_;
  std::vector<HWND> order_;  // open dialogs in the order they came
  bool misfit_ = false;
  int shot_ = 0;
  bool progressed_ = false;  // a list's status line changed since the last look
};

void Driver::WriteLine(const std::string& line) {
  if (!transcript_.is_open()) return;
  transcript_ << line << "\n";
  transcript_.flush();
}

void Driver::Report(Dialog& dialog, const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  if (!dialog.error.empty()) dialog.error += "; ";
  dialog.error += message;
  misfit_ = true;
}

const kxdriver::Answer* Driver::Take(Dialog& dialog, const std::string& kind) {
  const std::string named = DialogName(dialog.kind) + " \"" + dialog.caption + "\"";
  const kxdriver::Answer* line = answers_.Peek();
  if (!line) {
    Report(dialog, answers_.Source() + ": no answer left for the " + named + " (a \"" + kind +
                       "\" line was expected)");
    return nullptr;
  }
  if (line->kind != kind) {
    Report(dialog, answers_.Source() + ":" + std::to_string(line->line) + ": \"" + line->Display() +
                       "\" does not answer the " + named + " (a \"" + kind +
                       "\" line was expected)");
    return nullptr;
  }
  return line;
}

std::string Driver::Classify(HWND window) {
  // The component dialogs first: the download dialog has a progress bar too.
  HWND list = Control(window, kComponentList);
  if (list && ClassOf(list) == "SysListView32") return "list";
  if (list && ClassOf(list) == "Button" && Control(window, kComponentList + 2)) return "choice";
  HWND bar = Control(window, kProgressBar);
  if (bar && ClassOf(bar) == "msctls_progress32") return "progress";
  HWND edit = Control(window, kPasswordEdit);
  if (edit && ClassOf(edit) == "Edit") return "password";
  HWND text = Control(window, kText);
  if (text && ClassOf(text) == "Edit") return "license";
  if (text && Control(window, IDYES) && Control(window, IDNO)) return "confirm";
  if (text && Control(window, IDOK)) return "message";
  if (HasChildOfClass(window, "SysTreeView32")) return "folder";
  return "box";
}

void Driver::Screenshot(const Dialog& dialog, const std::string& view) {
  if (options_.shots.empty()) return;
  // The screenshot script outside Wine waits for "request", captures the rectangle and deletes
  // the file; the dialog stays untouched until then. It is shown as the active window, as a user
  // sees it: Wine activates the first dialog of a program but may leave its caption drawn
  // inactive, which WM_NCACTIVATE (what activation sends) corrects.
  SetForegroundWindow(dialog.window);
  WINDOWINFO info{};
  info.cbSize = sizeof info;
  if (GetForegroundWindow() == dialog.window && GetWindowInfo(dialog.window, &info) &&
      info.dwWindowStatus != WS_ACTIVECAPTION) {
    SendMessageA(dialog.window, WM_NCACTIVATE, TRUE, 0);
  }
  // The progress dialog goes on by itself: its thread is held until the picture is taken, or the
  // picture would show what came after it. It is painted first (RDW_UPDATENOW sends WM_PAINT to
  // the dialog and its controls) and given a moment to reach the display.
  HANDLE held = nullptr;
  if (dialog.kind == "progress") {
    RedrawWindow(dialog.window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(250);
    held =
        OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(dialog.window, nullptr));
    if (held && SuspendThread(held) == static_cast<DWORD>(-1)) {
      CloseHandle(held);
      held = nullptr;
    }
  }
  struct Release {
    HANDLE thread;
    ~Release() {
      if (thread) {
        ResumeThread(thread);
        CloseHandle(thread);
      }
    }
  } release{held};
  RECT rect{};
  GetWindowRect(dialog.window, &rect);
  char name[64];
  std::snprintf(name, sizeof name, "%02d-%s", ++shot_, (view.empty() ? dialog.kind : view).c_str());
  const std::string pending = options_.shots + "\\request.tmp";
  const std::string request = options_.shots + "\\request";
  {
    std::ofstream out(pending, std::ios::binary | std::ios::trunc);
    out << name << " " << rect.left << " " << rect.top << " " << rect.right - rect.left << " "
        << rect.bottom - rect.top << "\n";
  }
  MoveFileExA(pending.c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING);
  const DWORD start = GetTickCount();
  while (GetFileAttributesA(request.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - start > options_.limitMs) {
      throw std::runtime_error("no screenshot was taken of the " + DialogName(dialog.kind) +
                               " (is the screenshot script running?)");
    }
    Sleep(kPollMs);
  }
}

void Driver::FirstSight(HWND window) {
  Dialog dialog;
  dialog.window = window;
  dialog.kind = Classify(window);
  dialog.caption = TextOf(window);
  if (dialog.kind == "box") {
    dialog.text = StaticText(window);
  } else if (dialog.kind == "folder") {
    dialog.text = ControlText(window, kBrowserTitle);
  } else if (dialog.kind == "choice") {
    dialog.text = ControlText(window, kChoiceText);
  } else if (dialog.kind == "list") {
    dialog.text = ControlText(window, kListMessage);
  } else {
    dialog.text = ControlText(window, kText);
  }
  // The choice dialog's options come first, as the scripted interface lists them.
  if (dialog.kind == "choice") {
    for (int id = kComponentList; id < kComponentList + 3; ++id)
      dialog.buttons.push_back(ControlText(window, id));
  }
  for (HWND button : Buttons(window))
    dialog.buttons.push_back(TextOf(button));
  Screenshot(dialog);
  open_[window] = dialog;
  order_.push_back(window);
  Answer(open_[window]);
}

void Driver::Answer(Dialog& dialog) {
  HWND window = dialog.window;
  const std::string& kind = dialog.kind;
  if (kind == "password") {
    AnswerPassword(dialog);
    return;
  }
  if (kind == "confirm" || kind == "license") {
    std::optional<bool> yes;
    int button = IDCANCEL;  // closing the dialog, when no answer fits
    if (const kxdriver::Answer* line = Take(dialog, kind)) {
      yes = ParseYesNo(line->text);
      answers_.Pop();
      if (!yes) {
        Report(dialog, answers_.Source() + ":" + std::to_string(line->line) + ": \"" +
                           line->Display() + "\" is not an answer to the " + DialogName(kind) +
                           " (yes or no)");
      }
    }
    if (yes) button = *yes ? IDYES : IDNO;
    dialog.answer = button == IDYES ? "yes" : "no";
    Press(window, button);
    return;
  }
  if (kind == "message") {
    if (const kxdriver::Answer* line = Take(dialog, kind)) {
      const bool ok = Lower(line->text) == "ok";
      if (!ok) {
        Report(dialog, answers_.Source() + ":" + std::to_string(line->line) + ": \"" +
                           line->Display() + "\" is not an answer to the message (ok)");
      }
      answers_.Pop();
    }
    dialog.answer = "ok";
    Press(window, IDOK);
    return;
  }
  if (kind == "box") {
    std::vector<int> ids;
    for (HWND button : Buttons(window))
      ids.push_back(GetDlgCtrlID(button));
    auto has = [&](int id) {
      for (int present : ids) {
        if (present == id) return true;
      }
      return false;
    };
    // Closing the box: Cancel, No in a Yes/No question, Abort in Abort/Retry/Ignore, else OK.
    int chosen = has(IDCANCEL) ? IDCANCEL : has(IDNO) ? IDNO : has(IDABORT) ? IDABORT : IDOK;
    if (const kxdriver::Answer* line = Take(dialog, kind)) {
      const std::string word = Lower(line->text);
      bool found = false;
      for (int id : ids) {
        if (word == ButtonWord(id)) {
          chosen = id;
          found = true;
        }
      }
      if (!found) {
        std::string words;
        for (size_t i = 0; i < ids.size(); ++i) {
          if (i > 0) words += i + 1 == ids.size() ? " or " : ", ";
          words += ButtonWord(ids[i]);
        }
        Report(dialog, answers_.Source() + ":" + std::to_string(line->line) + ": \"" +
                           line->Display() + "\" is not an answer to the message box \"" +
                           dialog.caption + "\" (" + words + ")");
      }
      answers_.Pop();
    }
    dialog.answer = ButtonWord(chosen);
    Press(window, chosen);
    return;
  }
  if (kind == "folder") {
    std::string folder;
    if (const kxdriver::Answer* line = Take(dialog, kind)) {
      const std::string text = line->text;
      const bool full = !FolderOf(text).empty();
      if (Lower(text) != "cancel" && !full) {
        Report(dialog, answers_.Source() + ":" + std::to_string(line->line) + ": \"" +
                           line->Display() +
                           "\" is not an answer to the folder dialog (a full "
                           "Windows path or cancel)");
      } else if (full) {
        folder = FolderOf(text);
      }
      answers_.Pop();
    }
    if (folder.empty()) {
      dialog.answer = "cancel";
      Press(window, IDCANCEL);
      return;
    }
    if (!SelectFolder(process_.hProcess, window, folder)) {
      Report(dialog, "cannot select \"" + folder + "\" in the folder dialog");
    }
    dialog.answer = folder;
    Press(window, IDOK);
    return;
  }
  if (kind == "progress") {
    bool cancel = true;
    if (const kxdriver::Answer* line = Take(dialog, kind)) {
      const std::string word = Lower(line->text);
      if (word == "run") {
        cancel = false;
      } else if (word != "cancel" && word != "cancel 0") {
        // Which file is being written cannot be seen from outside the setup.
        Report(dialog, answers_.Source() + ":" + std::to_string(line->line) + ": \"" +
                           line->Display() +
                           "\" cannot be driven from outside the setup (run, "
                           "cancel or cancel 0)");
      }
      answers_.Pop();
    }
    dialog.answer = cancel ? "cancel" : "run";
    if (cancel) Press(window, IDCANCEL);
    return;
  }
  if (kind == "choice") {
    int choice = 0;  // Cancel, when no answer fits
    if (const kxdriver::Answer* line = Take(dialog, kind)) {
      const std::string& word = line->text;
      if (word.size() == 1 && word[0] >= '0' && word[0] <= '3') {
        choice = word[0] - '0';
      } else {
        Report(dialog, answers_.Source() + ":" + std::to_string(line->line) + ": \"" +
                           line->Display() + "\" is not an answer to the " + DialogName(kind) +
                           " (0, 1, 2 or 3)");
      }
      answers_.Pop();
    }
    dialog.answer = std::to_string(choice);
    if (choice == 0) {
      Press(window, IDCANCEL);
    } else {
      Press(window, kComponentList - 1 + choice);
      Press(window, IDOK);
    }
    return;
  }
  if (kind == "list") {
    AnswerList(dialog);
    return;
  }
  Report(dialog, "unknown dialog \"" + dialog.caption + "\"");
  Press(window, IDCANCEL);
}

// "download", "abort" or "download abort N" (Abort once N bytes have arrived, as the second
// status line shows them). Abort is posted: its question keeps the button's handler busy.
void Driver::AnswerList(Dialog& dialog) {
  bool download = false;
  dialog.abortAfter.reset();
  if (const kxdriver::Answer* line = Take(dialog, "list")) {
    std::istringstream words(Lower(line->text));
    std::string first, second;
    long long count = -1;
    words >> first >> second >> count;
    if (first == "download" && second.empty()) {
      download = true;
    } else if (first == "download" && second == "abort" && count >= 0 && words.eof()) {
      download = true;
      dialog.abortAfter = count;
    } else if (first != "abort" || !second.empty()) {
      Report(dialog, answers_.Source() + ":" + std::to_string(line->line) + ": \"" +
                         line->Display() + "\" is not an answer to the " + DialogName(dialog.kind) +
                         " (download, abort or download abort N)");
    }
    answers_.Pop();
  }
  if (!download) {
    dialog.answer = dialog.downloading ? "download abort" : "abort";
    PostMessageA(dialog.window, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  dialog.answer = "download";
  // A further line after Abort answered No only sets the next count: the download runs.
  if (!dialog.downloading) {
    dialog.downloading = true;
    Press(dialog.window, IDOK);
  }
  WatchList(dialog);
}

void Driver::WatchList(Dialog& dialog) {
  if (!dialog.abortAfter) return;
  // The second status line reads "%45 Done (432K)": the bytes in whole K, or plain bytes.
  const std::string line = ControlText(dialog.window, kListStatus2);
  if (line != dialog.status) {
    dialog.status = line;
    progressed_ = true;
  }
  const size_t open = line.rfind('(');
  if (open == std::string::npos) return;
  long long bytes = std::atoll(line.c_str() + open + 1);
  if (line.find('K', open) != std::string::npos) bytes *= 1024;
  if (line.find('M', open) != std::string::npos) bytes *= 1024 * 1024;
  if (bytes < *dialog.abortAfter) return;
  // The progress view, as the transfer has reached the count.
  Screenshot(dialog, "list-progress");
  dialog.answer = "download abort " + std::to_string(*dialog.abortAfter);
  dialog.abortAfter.reset();
  PostMessageA(dialog.window, WM_COMMAND, IDCANCEL, 0);
}

void Driver::AnswerPassword(Dialog& dialog) {
  dialog.waiting = false;
  const kxdriver::Answer* line = Take(dialog, "password");
  std::optional<std::string> typed;
  if (line) {
    typed = ParsePassword(line->text);
    answers_.Pop();
  }
  if (!typed) {
    dialog.answer = "cancel";
    Press(dialog.window, IDCANCEL);
    return;
  }
  ++dialog.attempts;
  Type(dialog.window, kPasswordEdit, typed->substr(0, 127));
  Press(dialog.window, IDOK);
  // A wrong password leaves the dialog open with the wrong-password line filled in.
  if (IsWindow(dialog.window) && IsWindowVisible(dialog.window)) {
    dialog.waiting = true;
  } else {
    dialog.answer = "ok";
  }
}

void Driver::Finished(Dialog& dialog) {
  if (dialog.kind == "password" && dialog.answer.empty()) dialog.answer = "cancel";
  std::string line = "{\"kind\": " + JsonString(dialog.kind) +
                     ", \"caption\": " + JsonString(dialog.caption) +
                     ", \"text\": " + JsonString(dialog.text) + ", \"buttons\": [";
  for (size_t i = 0; i < dialog.buttons.size(); ++i) {
    if (i > 0) line += ", ";
    line += JsonString(dialog.buttons[i]);
  }
  line += "], \"answer\": " + JsonString(dialog.answer);
  if (dialog.kind == "password") line += ", \"attempts\": " + std::to_string(dialog.attempts);
  if (!dialog.error.empty()) line += ", \"error\": " + JsonString(dialog.error);
  WriteLine(line + "}");
}

void Driver::Poll() {
  // Dialogs that went: their lines in the order they closed. A dialog shown while another was
  // open closes first, so of those that went since the last look the latest comes first.
  for (size_t i = order_.size(); i-- > 0;) {
    HWND window = order_[i];
    if (IsWindow(window) && IsWindowVisible(window)) continue;
    Finished(open_[window]);
    open_.erase(window);
    order_.erase(order_.begin() + i);
  }
  for (HWND window : order_) {
    Dialog& dialog = open_[window];
    if (dialog.waiting) AnswerPassword(dialog);
    if (dialog.kind == "list") {
      WatchList(dialog);
      // Abort answered No: the button is back, and a further "list" line answers again;
      // without one the download goes on to its end, which is what the answer then says.
      const kxdriver::Answer* next = answers_.Peek();
      HWND abort = Control(window, IDCANCEL);
      if (abort && !IsWindowEnabled(abort)) dialog.abortAsked = true;
      if (dialog.abortAsked && abort && IsWindowEnabled(abort)) {
        dialog.abortAsked = false;
        if (next && next->kind == "list") {
          AnswerList(dialog);
        } else if (dialog.downloading) {
          dialog.answer = "download";
        }
      }
    }
  }
  // New dialogs from the bottom of the Z order up: one shown while another is open lies above it
  // and came later.
  const std::vector<HWND> dialogs = DialogsOf(process_.dwProcessId);
  for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
    if (open_.count(*it) != 0) continue;
    FirstSight(*it);
    // A box over an open list is its Abort question. It may be answered before a look at the
    // list ever saw its button grey, so the list is marked here for a further "list" line.
    const auto seen = open_.find(*it);
    if (seen == open_.end() || seen->second.kind != "box") continue;
    for (auto& [window, dialog] : open_) {
      if (dialog.kind == "list") dialog.abortAsked = true;
    }
  }
}

void Driver::Start() {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  std::string commandLine = options_.commandLine;
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process_)) {
    throw std::runtime_error("cannot start " + options_.commandLine + " (error " +
                             std::to_string(GetLastError()) + ")");
  }
}

int Driver::Run() {
  for (const kxdriver::Answer& line : answers_.Lines()) {
    if (line.kind == "folder" && !FolderOf(line.text).empty()) MakeFolders(FolderOf(line.text));
  }
  Start();
  DWORD quietSince = GetTickCount();
  while (WaitForSingleObject(process_.hProcess, kPollMs) == WAIT_TIMEOUT) {
    const size_t before = answers_.Empty() ? 0 : answers_.Peek()->line;
    Poll();
    const size_t after = answers_.Empty() ? 0 : answers_.Peek()->line;
    // An open dialog keeps the driver waiting, except a list that waits for a byte count: that
    // one only while its transfer goes on, so that a transfer that stalls fails the limit.
    bool busy = progressed_ || before != after;
    for (HWND window : order_) {
      if (!open_[window].abortAfter) busy = true;
    }
    progressed_ = false;
    if (busy) quietSince = GetTickCount();
    if (GetTickCount() - quietSince <= options_.limitMs) continue;
    TerminateProcess(process_.hProcess, 3);
    std::string what = "the setup did not end";
    if (const kxdriver::Answer* line = answers_.Peek()) {
      what = "the " + DialogName(line->kind) + " never came (for " + answers_.Source() + ":" +
             std::to_string(line->line) + ": \"" + line->Display() + "\")";
    }
    std::fprintf(stderr, "kxdriver: %s within %lu s\n", what.c_str(),
                 static_cast<unsigned long>(options_.limitMs / 1000));
    return 3;
  }
  for (HWND window : order_)
    Finished(open_[window]);
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
  while (const kxdriver::Answer* line = answers_.Peek()) {
    std::fprintf(stderr, "%s:%d: answer not used: \"%s\"\n", answers_.Source().c_str(), line->line,
                 line->Display().c_str());
    misfit_ = true;
    answers_.Pop();
  }
  WriteLine(std::string("{\"outcome\": ") + JsonString(OutcomeName(code)) +
            ", \"code\": " + std::to_string(code) + "}");
  std::printf("kxdriver: the setup ended with code %lu\n", static_cast<unsigned long>(code));
  return misfit_ ? 2 : 0;
}

// A command line argument quoted for CreateProcess.
std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  return out + std::string(slashes * 2, '\\') + "\"";
}

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: kxdriver [--answers FILE] [--transcript FILE] [--shots FOLDER]\n"
               "                [--limit SECONDS] PROGRAM [ARGUMENT...] | --command-line LINE\n"
               "Starts PROGRAM and answers its dialogs from FILE (the KX_ANSWERS format),\n"
               "writing one transcript line per dialog (the KX_TRANSCRIPT format). LINE is a\n"
               "whole command line given to CreateProcess as it is (a registered command).\n"
               "Exit code: 0 when every answer fitted, 2 when answers did not fit or were left\n"
               "over, 3 when a dialog never came within the limit (default 60 s).\n");
}

}  // namespace

}  // namespace kxdriver

int main(int argc, char** argv) {
  using namespace kxdriver;
  try {
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
      const std::string arg = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "--help" || arg == "-h") {
        Usage(stdout);
        return 0;
      } else if (arg == "--answers") {
        options.answers = value();
      } else if (arg == "--transcript") {
        options.transcript = value();
      } else if (arg == "--shots") {
        options.shots = value();
      } else if (arg == "--limit") {
        options.limitMs = static_cast<DWORD>(std::stoul(value())) * 1000;
      } else if (arg == "--command-line") {
        options.commandLine = value();
      } else {
        break;
      }
    }
    if ((i >= argc) == options.commandLine.empty()) {
      Usage(stderr);
      return 3;
    }
    for (; i < argc; ++i) {
      if (!options.commandLine.empty()) options.commandLine += " ";
      options.commandLine += Quote(argv[i]);
    }
    Driver driver(options);
    return driver.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kxdriver: %s\n", e.what());
    return 3;
  }
}

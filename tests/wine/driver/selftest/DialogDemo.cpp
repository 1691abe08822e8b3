// The driver's self-test program: shows each kind of dialog the setup shows (templates with the
// setup's control ids, a MessageBoxA, the shell's folder browser) and writes what it was
// answered, one line per dialog, into the file named by its first argument. "--lock FILE
// RELEASE" holds FILE open without sharing instead, for the tests of locked targets; "--short
// PATH" prints the short name of PATH.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "../Windows.h"

namespace {

constexpr UINT kShown = WM_USER + 100;

struct Step {
  const char* text;
  int result = 0;
  int attempts = 0;
  int files = 0;
  bool cancel = false;
};

// One procedure for every template, as in the setup: control 10 gets the step's text; the
// password is "s3cret"; the progress dialog "writes" 20 files, pumping messages between them.
INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    auto* step = reinterpret_cast<Step*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
      case WM_INITDIALOG:
        SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
        SetDlgItemTextA(window, 10, reinterpret_cast<Step*>(lParam)->text);
        return TRUE;
      case WM_SHOWWINDOW:
        PostMessageA(window, kShown, 0, 0);
        return FALSE;
      case kShown:
        if (step && GetDlgItem(window, 104)) {
          for (int file = 0; file < 20 && !step->cancel; ++file) {
            SendDlgItemMessageA(window, 104, PBM_SETPOS, (file + 1) * 5, 0);
            step->files = file + 1;
            Sleep(25);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
              if (!IsDialogMessageA(window, &msg)) DispatchMessageA(&msg);
            }
          }
          EndDialog(window, step->cancel ? IDCANCEL : IDOK);
        }
        return TRUE;
      case WM_COMMAND: {
        if (!step) return FALSE;
        const int id = LOWORD(wParam);
        if (GetDlgItem(window, 104)) {
          if (id == IDCANCEL) step->cancel = true;
          return TRUE;
        }
        if (id == 11 && HIWORD(wParam) == EN_CHANGE) {
          SetDlgItemTextA(window, 12, "");
          return TRUE;
        }
        if (wParam == IDOK && GetDlgItem(window, 11)) {
          char typed[128] = {};
          GetDlgItemTextA(window, 11, typed, sizeof typed);
          ++step->attempts;
          if (std::string(typed) != "s3cret") {
            SetDlgItemTextA(window, 12, "Wrong password.");
            return TRUE;
          }
        }
        if (id >= IDOK && id <= IDNO) {
          step->result = id;
          EndDialog(window, id);
          return TRUE;
        }
        return FALSE;
      }
      default:
        return FALSE;
    }
  } catch (...) {
    return FALSE;
  }
}

Step Show(const char* name, const char* text) {
  Step step{text};
  DialogBoxParamA(GetModuleHandleA(nullptr), name, nullptr, DialogProc,
                  reinterpret_cast<LPARAM>(&step));
  return step;
}

// The answer word of a button, "none" when the dialog ended otherwise.
const char* Word(int id) {
  const char* word = kxdriver::ButtonWord(id);
  return *word ? word : "none";
}

std::string BrowseFolder() {
  char display[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.pszDisplayName = display;
  info.lpszTitle = "Select the folder";
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  if (!list) return "cancel";
  char path[MAX_PATH + 1] = {};
  const bool ok = SHGetPathFromIDListA(list, path);
  CoTaskMemFree(list);
  return ok ? path : "cancel";
}

// Opens path without sharing (creating it when missing), writes path + ".held" once it holds
// it, and keeps it open until the file release exists (at most two minutes).
int HoldLocked(const std::string& path, const std::string& release) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open %s (error %lu)\n", path.c_str(), GetLastError());
    return 1;
  }
  FILE* held = std::fopen((path + ".held").c_str(), "w");
  if (held) std::fclose(held);
  for (int i = 0; i < 1200 && GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(100);
  CloseHandle(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(
        stderr, "usage: kxdialogdemo RESULTS-FILE | --idle | --lock FILE RELEASE | --short PATH\n");
    return 2;
  }
  if (std::string(argv[1]) == "--idle") {
    // A program that shows nothing and does not end: the driver's limit must stop it.
    Sleep(INFINITE);
  }
  if (std::string(argv[1]) == "--lock" && argc == 4) return HoldLocked(argv[2], argv[3]);
  if (std::string(argv[1]) == "--short" && argc == 3) {
    char shortPath[MAX_PATH] = {};
    if (!GetShortPathNameA(argv[2], shortPath, sizeof shortPath)) return 1;
    std::printf("%s\n", shortPath);
    return 0;
  }
  InitCommonControls();
  CoInitialize(nullptr);
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 2;
  std::fprintf(out, "confirm %s\n", Word(Show("DLG_CONFIRM", "Do you wish to continue?").result));
  std::fprintf(out, "license %s\n", Word(Show("DLG_LICENSE", "Terms\r\nMore terms").result));
  const Step password = Show("DLG_PASSWORD", "Please Enter Password:");
  std::fprintf(out, "password %s %d\n", Word(password.result), password.attempts);
  std::fprintf(out, "box %s\n",
               Word(MessageBoxA(nullptr, "Cannot write to file", "Error",
                                MB_ABORTRETRYIGNORE | MB_ICONERROR)));
  std::fprintf(out, "folder %s\n", BrowseFolder().c_str());
  const Step progress = Show("DLG_PROGRESS", "Extracting Files. Please Wait ...");
  std::fprintf(out, "progress %s %d\n", progress.cancel ? "cancel" : "run", progress.files);
  std::fprintf(out, "message %s\n", Word(Show("DLG_NOTIFY", "Setup completed.").result));
  std::fclose(out);
  CoUninitialize();
  return password.result == IDOK ? 0 : 1;
}

// The text console on Windows: the console API for a real console (texts converted between the
// ANSI code page and the console's UTF-16, echo off for passwords), plain handle reads and
// writes when a standard handle is redirected, and a console control handler that turns Ctrl-C
// into a flag.
#include "platform/win32/Win32Api.h"
// Windows headers first: Win32Api.h removes the name macros they define.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "base/LineReader.h"
#include "platform/Environment.h"
#include "platform/Terminal.h"

namespace kx::os {

namespace {

std::atomic<bool> interruptFlag{false};
std::atomic<bool> installed{false};

BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    interruptFlag = true;
    return TRUE;
  }
  return FALSE;  // closing the console and logging off keep their default handling
}

HANDLE StdHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// The console works in UTF-16; the system's texts are in the ANSI code page. Conversions go
// through CP_ACP so that a typed password matches the one the archive holds.
std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), needed);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string narrow(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

void WriteTo(DWORD which, std::string_view text) {
  const HANDLE handle = StdHandle(which);
  if (handle == nullptr || text.empty()) return;
  // A closed or broken console loses the text; nothing else can be done.
  if (IsConsole(handle)) {
    const std::wstring wide = Widen(text);
    size_t done = 0;
    while (done < wide.size()) {
      DWORD n = 0;
      const auto chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(handle, wide.data() + done, chunk, &n, nullptr) || n == 0) return;
      done += n;
    }
    return;
  }
  size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 65536));
    if (!WriteFile(handle, text.data() + done, chunk, &n, nullptr) || n == 0) return;
    done += n;
  }
}

// Turns the console's echo off for its lifetime and back on when destroyed. The Ctrl-C handler
// is held in place meanwhile, so Ctrl-C cannot end the process with the echo still off.
class HiddenInput {
 public:
  explicit HiddenInput(HANDLE input) : input_(input) {
    if (!GetConsoleMode(input_, &saved_)) return;
    if (!installed) {
      InstallInterruptHandler();
      ownsHandler_ = true;
    }
    active_ = SetConsoleMode(input_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  }
  ~HiddenInput() {
    if (active_) SetConsoleMode(input_, saved_);
    if (ownsHandler_) RestoreInterruptHandler();
  }
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

  bool Active() const { return active_; }

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool active_ = false;
  bool ownsHandler_ = false;
};

// A line typed on the console, without its line end. The prompt is written once the echo is
// off, so nothing typed in reply to it can be echoed.
std::optional<std::string> ReadConsoleLine(HANDLE input, bool hidden, std::string_view prompt) {
  std::optional<HiddenInput> noEcho;
  if (hidden) noEcho.emplace(input);
  WriteOut(prompt);
  std::wstring line;
  wchar_t buffer[256];
  // In line mode the console hands out at most one line per read, in pieces when the buffer is
  // short; the line is complete with its line feed.
  while (line.empty() || line.back() != L'\n') {
    if (interruptFlag) return std::nullopt;
    DWORD n = 0;
    if (!ReadConsoleW(input, buffer, static_cast<DWORD>(std::size(buffer)), &n, nullptr) ||
        n == 0) {
      // Ctrl-C ends the read with nothing; its handler runs on a thread of its own and is
      // given a moment to raise the flag.
      for (int i = 0; i < 20 && !interruptFlag; ++i)
        Sleep(5);
      return std::nullopt;
    }
    line.append(buffer, n);
  }
  if (noEcho && noEcho->Active()) WriteOut("\r\n");  // the Enter was not echoed either
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
    line.pop_back();
  if (!line.empty() && line.front() == L'\x1A') return std::nullopt;  // Ctrl-Z: end of input
  return Narrow(line);
}

// A line from a redirected handle, byte by byte so that nothing past the line is taken.
std::optional<std::string> ReadHandleLine(HANDLE input) {
  return ReadLineBytes([input](char& c) {
    if (interruptFlag) return ByteRead::Interrupted;
    DWORD n = 0;
    if (input == nullptr || !ReadFile(input, &c, 1, &n, nullptr) || n == 0) return ByteRead::End;
    return ByteRead::Byte;
  });
}

bool ScreenInfo(CONSOLE_SCREEN_BUFFER_INFO& info) {
  const HANDLE output = StdHandle(STD_OUTPUT_HANDLE);
  return output != nullptr && GetConsoleScreenBufferInfo(output, &info) != 0;
}

int FromEnvironment(const char* name, int fallback) {
  const std::optional<std::string> value = GetEnv(name);
  if (!value || value->empty()) return fallback;
  char* end = nullptr;
  const long n = std::strtol(value->c_str(), &end, 10);
  return *end == '\0' && n > 0 && n < 10000 ? static_cast<int>(n) : fallback;
}

}  // namespace

bool StdinIsTerminal() {
  return IsConsole(StdHandle(STD_INPUT_HANDLE));
}

bool StdoutIsTerminal() {
  return IsConsole(StdHandle(STD_OUTPUT_HANDLE));
}

bool StderrIsTerminal() {
  return IsConsole(StdHandle(STD_ERROR_HANDLE));
}

void WriteOut(std::string_view text) {
  WriteTo(STD_OUTPUT_HANDLE, text);
}

void WriteErr(std::string_view text) {
  WriteTo(STD_ERROR_HANDLE, text);
}

std::optional<std::string> ReadLine(bool hidden, std::string_view prompt) {
  const HANDLE input = StdHandle(STD_INPUT_HANDLE);
  if (IsConsole(input)) return ReadConsoleLine(input, hidden, prompt);
  WriteOut(prompt);
  return ReadHandleLine(input);
}

std::optional<std::string> ReadPassword(std::string_view prompt) {
  InstallInterruptHandler();
  WriteErr(prompt);
  std::optional<std::string> line = ReadLine(/*hidden=*/true);
  RestoreInterruptHandler();
  ClearInterrupt();
  return line;
}

int TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (ScreenInfo(info) && info.srWindow.Right >= info.srWindow.Left) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return FromEnvironment("COLUMNS", 80);
}

int TerminalHeight() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (ScreenInfo(info) && info.srWindow.Bottom >= info.srWindow.Top) {
    return info.srWindow.Bottom - info.srWindow.Top + 1;
  }
  return FromEnvironment("LINES", 24);
}

void InstallInterruptHandler() {
  if (installed) return;
  if (SetConsoleCtrlHandler(OnControl, TRUE)) installed = true;
}

void RestoreInterruptHandler() {
  if (!installed) return;
  SetConsoleCtrlHandler(OnControl, FALSE);
  installed = false;
}

bool InterruptRequested() {
  return interruptFlag;
}

void ClearInterrupt() {
  interruptFlag = false;
}

}  // namespace kx::os

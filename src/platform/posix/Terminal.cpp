// The text console on Linux: raw writes to the standard descriptors, line input with the echo
// turned off for passwords, the window size, and a SIGINT handler that only raises a flag.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "base/LineReader.h"
#include "platform/Terminal.h"

namespace kx::os {

namespace {

volatile sig_atomic_t interruptFlag = 0;

void OnInterrupt(int) {
  interruptFlag = 1;
}

// The action in place before InstallInterruptHandler; valid while installed is true.
struct sigaction previousAction {};
bool installed = false;

void WriteAll(int fd, std::string_view text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or broken console loses the text; nothing else can be done
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

// Turns the terminal's echo off for its lifetime and back on when destroyed. The SIGINT handler
// is held in place meanwhile, so Ctrl-C cannot end the process with the echo still off.
class HiddenInput {
 public:
  HiddenInput() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    if (!installed) {
      InstallInterruptHandler();
      ownsHandler_ = true;
    }
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    quiet.c_lflag |= ECHONL;  // the closing Enter still moves to the next line
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  ~HiddenInput() {
    if (active_) {
      while (tcsetattr(STDIN_FILENO, TCSANOW, &saved_) != 0 && errno == EINTR) {
      }
    }
    if (ownsHandler_) RestoreInterruptHandler();
  }
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
  bool ownsHandler_ = false;
};

bool WindowSize(winsize& size) {
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
}

int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr) return fallback;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  return end != value && *end == '\0' && n > 0 && n < 10000 ? static_cast<int>(n) : fallback;
}

}  // namespace

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

void WriteOut(std::string_view text) {
  WriteAll(STDOUT_FILENO, text);
}

void WriteErr(std::string_view text) {
  WriteAll(STDERR_FILENO, text);
}

std::optional<std::string> ReadLine(bool hidden, std::string_view prompt) {
  std::optional<HiddenInput> noEcho;
  if (hidden && StdinIsTerminal()) noEcho.emplace();
  WriteOut(prompt);
  return ReadLineBytes([](char& c) {
    for (;;) {
      if (interruptFlag != 0) return ByteRead::Interrupted;
      const ssize_t n = read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;  // the flag check above tells Ctrl-C from the rest
      return n <= 0 ? ByteRead::End : ByteRead::Byte;
    }
  });
}

std::optional<std::string> ReadPassword(std::string_view prompt) {
  // Unlike HiddenInput, drops what was typed ahead of the prompt, and holds the SIGINT handler
  // even when standard input is no terminal.
  class PasswordInput {
   public:
    PasswordInput() {
      InstallInterruptHandler();
      if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
      quiet.c_lflag |= ECHONL;
      active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~PasswordInput() {
      if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
      RestoreInterruptHandler();
      ClearInterrupt();
    }
    PasswordInput(const PasswordInput&) = delete;
    PasswordInput& operator=(const PasswordInput&) = delete;

   private:
    termios saved_{};
    bool active_ = false;
  };
  const PasswordInput input;
  WriteErr(prompt);
  return ReadLine(/*hidden=*/false);
}

int TerminalWidth() {
  winsize size{};
  if (WindowSize(size) && size.ws_col > 0) return size.ws_col;
  return FromEnvironment("COLUMNS", 80);
}

int TerminalHeight() {
  winsize size{};
  if (WindowSize(size) && size.ws_row > 0) return size.ws_row;
  return FromEnvironment("LINES", 24);
}

void InstallInterruptHandler() {
  if (installed) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns with EINTR
  if (sigaction(SIGINT, &action, &previousAction) == 0) installed = true;
}

void RestoreInterruptHandler() {
  if (!installed) return;
  sigaction(SIGINT, &previousAction, nullptr);
  installed = false;
}

bool InterruptRequested() {
  return interruptFlag != 0;
}

void ClearInterrupt() {
  interruptFlag = 0;
}

}  // namespace kx::os

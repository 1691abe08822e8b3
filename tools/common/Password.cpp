// The tools' password sources.
#include "common/Password.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/Terminal.h"

namespace kx::tools {

namespace {

// The terminal's echo off, and Ctrl-C turned into the end of the typing, while this lives; the
// prompt goes to standard error (standard output may be a file) only once nothing typed in
// reply can show.
class NoEcho {
 public:
  NoEcho() {
    os::InstallInterruptHandler();
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    quiet.c_lflag |= ECHONL;
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    os::RestoreInterruptHandler();
    os::ClearInterrupt();
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

std::optional<std::string> Typed(const char* prompt) {
  const NoEcho noEcho;
  os::WriteErr(prompt);
  return os::ReadLine(/*hidden=*/false);
}

}  // namespace

std::optional<std::string> GivenPassword(const Args& args) {
  if (std::optional<std::string> password = args.Option("--password")) return password;
  const std::optional<std::string> file = args.Option("--password-file");
  if (!file) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) throw ToolError("cannot read the password file " + *file);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> AskPassword(bool confirm) {
  if (const char* env = std::getenv("KX_PASSWORD"); env != nullptr) return std::string(env);
  if (!os::StdinIsTerminal()) return std::nullopt;
  const std::optional<std::string> first = Typed("Password: ");
  if (!first) throw ToolError("no password typed");
  if (confirm) {
    const std::optional<std::string> second = Typed("Password again: ");
    if (!second || *second != *first) throw ToolError("the passwords typed differ");
  }
  return first;
}

}  // namespace kx::tools

// A child process on a pseudo-terminal for tests of the console interface.
#include "support/PtyChild.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kx::test {

PtyChild::PtyChild(const std::function<int()>& body, unsigned short rows, unsigned short columns) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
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

PtyChild::~PtyChild() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool PtyChild::WaitFor(const std::string& text) {
  for (;;) {
    const size_t at = output_.find(text, searchFrom_);
    if (at != std::string::npos) {
      searchFrom_ = at + text.size();
      return true;
    }
    if (!ReadSome()) return false;
  }
}

void PtyChild::Send(const std::string& keys) {
  ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

int PtyChild::Finish() {
  while (ReadSome()) {
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PtyChild::ReadSome() {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, 20000) <= 0) return false;
  char buffer[1024];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;  // EIO once the child has closed the terminal
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

void RunPtyCases(const std::function<int()>& body, const std::vector<PtyCase>& cases,
                 unsigned short columns) {
  for (const PtyCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child(body, 24, columns);
    ASSERT_TRUE(child.Started());
    for (const PtyStep& step : c.steps) {
      ASSERT_TRUE(child.WaitFor(step.waitFor)) << step.waitFor << " not in\n" << child.Output();
      child.Send(step.keys);
    }
    EXPECT_EQ(child.Finish(), c.exitCode) << child.Output();
  }
}

}  // namespace kx::test

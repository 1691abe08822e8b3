// Holding a host file "in use" through the kxtest_locker helper program.
#include "support/FileLocker.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace kx::test {

namespace {

// Both ends of a pipe, closed unless taken.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("FileLocker: pipe failed");
  }
  ~Pipe() {
    for (int& f : fd)
      if (f >= 0) close(f);
  }
  int Take(int end) {
    const int taken = fd[end];
    fd[end] = -1;
    return taken;
  }
};

}  // namespace

FileLocker::FileLocker(const std::string& hostPath) {
  Pipe input;
  Pipe output;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.fd[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.fd[1], STDOUT_FILENO);
  const std::string program = std::string(KX_BIN_DIR) + "/kxtest_locker";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(hostPath.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("FileLocker: cannot start " + program);
  pid_ = pid;
  input_ = input.Take(1);
  close(output.Take(1));  // so that a locker that dies gives end of file

  std::string said;
  char c = 0;
  while (said != "locked\n") {
    const ssize_t n = read(output.fd[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Release();
      throw std::runtime_error("FileLocker: kxtest_locker could not lock " + hostPath);
    }
    said.push_back(c);
  }
}

FileLocker::~FileLocker() {
  Release();
}

void FileLocker::Release() {
  if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
  if (pid_ > 0) {
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

}  // namespace kx::test

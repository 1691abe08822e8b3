// kxsetup's sandbox: bubblewrap with the host read-only and the prefix writable.
#include "platform/posix/Sandbox.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/KxError.h"
#include "base/Text.h"

extern char** environ;

namespace kx::os::posix {

namespace {

// The sandboxed program's pid (as bwrap reports it), for the signal handler.
std::atomic<pid_t> sandboxed{0};

void PassOn(int signal) {
  if (const pid_t pid = sandboxed.load(); pid > 0) kill(pid, signal);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> BwrapArguments(const std::string& bwrap, const SandboxPlan& plan,
                                        int infoFd) {
  std::vector<std::string> args = {bwrap,    "--ro-bind", "/",       "/",    "--dev",   "/dev",
                                   "--proc", "/proc",     "--tmpfs", "/tmp", "--tmpfs", "/var/tmp"};
  // Inside /tmp, only what is named is seen again; mounts on top of the tmpfs come after it.
  for (const std::string& path : plan.readable) {
    if (Exists(path)) args.insert(args.end(), {"--ro-bind", path, path});
  }
  for (const std::string& path : plan.writable) {
    if (Exists(path)) args.insert(args.end(), {"--bind", path, path});
  }
  if (!plan.network) args.push_back("--unshare-net");
  args.insert(args.end(), {"--unshare-ipc", "--unshare-uts", "--die-with-parent"});
  // A program that does not share the terminal cannot push keys into it; a terminal stays the
  // setup's for its questions.
  if (isatty(STDIN_FILENO) == 0) args.push_back("--new-session");
  for (const auto& [name, value] : plan.environment)
    args.insert(args.end(), {"--setenv", name, value});
  args.insert(args.end(), {"--info-fd", std::to_string(infoFd), "--"});
  args.insert(args.end(), plan.command.begin(), plan.command.end());
  return args;
}

// The "child-pid" of bwrap's information, which bwrap writes whole and then closes (a reader
// that went away early would end bwrap with SIGPIPE).
pid_t ReadChildPid(int fd) {
  std::string info;
  char buffer[256];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    info.append(buffer, static_cast<size_t>(n));
  }
  const size_t key = info.find("\"child-pid\":");
  return key == std::string::npos ? 0 : static_cast<pid_t>(std::atol(info.c_str() + key + 12));
}

}  // namespace

std::optional<std::string> FindBubblewrap() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/bwrap";
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

int RunInSandbox(const std::string& bwrap, const SandboxPlan& plan) {
  int info[2];
  if (pipe(info) != 0) throw Exception("Cannot start the sandbox: no pipe");
  std::vector<std::string> args = BwrapArguments(bwrap, plan, info[1]);
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, info[0]);
  struct sigaction pass {};
  pass.sa_handler = PassOn;
  sigemptyset(&pass.sa_mask);
  pass.sa_flags = SA_RESTART;
  struct sigaction previous[3]{};
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i)
    sigaction(signals[i], &pass, &previous[i]);

  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, bwrap.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(info[1]);
  if (spawned != 0) {
    close(info[0]);
    for (int i = 0; i < 3; ++i)
      sigaction(signals[i], &previous[i], nullptr);
    throw Exception(Format("Cannot start %s: %s", bwrap.c_str(), std::strerror(spawned)));
  }
  sandboxed = ReadChildPid(info[0]);
  close(info[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  sandboxed = 0;
  for (int i = 0; i < 3; ++i)
    sigaction(signals[i], &previous[i], nullptr);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace kx::os::posix

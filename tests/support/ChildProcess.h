// Running the test helper programs and kxtool as separate processes (they share $KX_PREFIX).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kx::test {

struct ChildResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The process's environment with the "NAME=VALUE" entries of overrides put in place; "NAME="
// removes NAME. A later override of the same name wins.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (const std::string& o : overrides) {
    std::erase_if(env, [&](const std::string& entry) { return nameOf(entry) == nameOf(o); });
    if (o.back() != '=') env.push_back(o);
  }
  return env;
}

// Starts program (a path) with args; its standard output goes to a pipe whose read end is
// stored in *outFd, its standard error to errFd, when given. overrides change the environment;
// a non-empty cwd is the child's current folder.
inline pid_t StartChild(const std::string& program, const std::vector<std::string>& args,
                        int* outFd = nullptr, int errFd = -1,
                        const std::vector<std::string>& overrides = {},
                        const std::string& cwd = "") {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Never the test's terminal: a program that asks would wait for ever.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  if (outFd != nullptr) {
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  }
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  std::vector<std::string> env = EnvironmentWith(overrides);
  std::vector<char*> envp;
  for (std::string& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (outFd != nullptr) {
    close(pipeFds[1]);
    *outFd = pipeFds[0];
  }
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

inline int WaitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs program to its end and collects its standard output and standard error.
inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& overrides = {},
                            const std::string& cwd = "") {
  char errName[] = "/tmp/kxtest-stderr-XXXXXX";
  const int errFd = mkstemp(errName);
  if (errFd < 0) throw std::runtime_error("mkstemp failed");
  unlink(errName);
  int fd = -1;
  const pid_t pid = StartChild(program, args, &fd, errFd, overrides, cwd);
  ChildResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    result.out.append(buffer, static_cast<size_t>(n));
  close(fd);
  result.exitCode = WaitChild(pid);
  lseek(errFd, 0, SEEK_SET);
  while ((n = read(errFd, buffer, sizeof buffer)) > 0)
    result.err.append(buffer, static_cast<size_t>(n));
  close(errFd);
  return result;
}

inline std::string HelperProgram(const std::string& name) {
  return std::string(KX_BIN_DIR) + "/kxtest_" + name;
}

}  // namespace kx::test

// Processes on Linux: Windows command lines started with posix_spawn, with Windows paths mapped
// into the prefix; exit codes, waits, time and the platform family.
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "platform/pe/ProgramStandIn.h"
#include "platform/posix/CommandLine.h"
#include "platform/posix/Prefix.h"

namespace kx::os {

namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFF;

bool IsRegularFile(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "X:\..." or "X:/...".
bool IsWindowsAbsolute(const std::string& path) {
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

bool HasExtension(const std::string& path) {
  const size_t nameStart = path.find_last_of("\\/:");
  return path.find('.', nameStart == std::string::npos ? 0 : nameStart + 1) != std::string::npos;
}

// The name as given, then with ".exe" when it has no extension.
std::vector<std::string> NameCandidates(const std::string& name) {
  std::vector<std::string> names{name};
  if (!HasExtension(name)) names.push_back(name + ".exe");
  return names;
}

std::string AbsoluteHostPath(const std::string& host) {
  if (!host.empty() && host.front() == '/') return host;
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return host;
  return std::string(buffer) + "/" + host;
}

// The host file a program name stands for: a path with a folder is mapped into the prefix; a bare
// name is looked up in the prefix's system folder, then in the host's PATH.
std::optional<std::string> FindProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const auto findWindows = [](const std::string& windowsPath) -> std::optional<std::string> {
    for (const std::string& candidate : NameCandidates(windowsPath)) {
      const std::optional<std::string> host = posix::MapPath(candidate);
      if (host && IsRegularFile(*host)) return AbsoluteHostPath(*host);
    }
    return std::nullopt;
  };
  if (name.find_first_of("\\/:") != std::string::npos) return findWindows(name);
  if (auto found = findWindows(std::string(posix::kSystemDir) + "\\" + name)) return found;

  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    if (folder.empty()) folder = ".";
    for (const std::string& candidate : NameCandidates(name)) {
      const std::string host = folder + "/" + candidate;
      if (IsRegularFile(host) && access(host.c_str(), X_OK) == 0) return AbsoluteHostPath(host);
    }
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// What posix_spawn runs: the file itself, or the interpreter its "#!" line names.
struct Launch {
  std::string path;
  std::vector<std::string> argv;
};

// The programs a stand-in module in the prefix may name (pe/ProgramStandIn.h).
constexpr const char* kBuiltinPrograms[] = {"riVadivu"};
constexpr off_t kMaxStandInSize = 1 << 20;

// The native program that the stand-in module host names: a built-in program in the folder of
// the running program. Nothing for any other Windows program, or when that program is missing.
std::optional<std::string> NativeProgramFor(const std::string& host) {
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::string bytes;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxStandInSize) {
    bytes.resize(static_cast<size_t>(st.st_size));
    const ssize_t n = read(fd, bytes.data(), bytes.size());
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  const std::optional<std::string> name = pe::ProgramStandInName(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!name || std::none_of(std::begin(kBuiltinPrograms), std::end(kBuiltinPrograms),
                            [&](const char* builtin) { return *name == builtin; })) {
    return std::nullopt;
  }
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::nullopt;
  std::string program(self, static_cast<size_t>(length));
  program = program.substr(0, program.find_last_of('/') + 1) + *name;
  if (!IsRegularFile(program) || access(program.c_str(), X_OK) != 0) return std::nullopt;
  return program;
}

std::optional<Launch> PrepareLaunch(const std::string& host, const std::vector<std::string>& args) {
  std::string head(256, '\0');  // the kernel reads no more of a "#!" line either
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const ssize_t n = read(fd, head.data(), head.size());
  close(fd);
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);

  Launch launch;
  if (head.starts_with("MZ")) {
    // A Windows program cannot run here, except a stand-in for a built-in program.
    const std::optional<std::string> native = NativeProgramFor(host);
    if (!native) return std::nullopt;
    launch.path = *native;
    launch.argv.push_back(*native);
  } else if (access(host.c_str(), X_OK) == 0) {
    launch.path = host;
    launch.argv.push_back(host);
  } else if (head.starts_with("#!")) {
    // Files a setup extracts carry no exec bit: run a script through its interpreter.
    std::string line = head.substr(
        2, head.find('\n') == std::string::npos ? std::string::npos : head.find('\n') - 2);
    line = Trim(line);  // also drops the CR of a CR LF line end
    const size_t blank = line.find_first_of(" \t");
    launch.path = line.substr(0, blank);
    if (launch.path.empty()) return std::nullopt;
    launch.argv.push_back(launch.path);
    if (blank != std::string::npos) {
      const std::string option = Trim(line.substr(blank));
      if (!option.empty()) launch.argv.push_back(option);
    }
    launch.argv.push_back(host);
  } else {
    return std::nullopt;
  }
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  return launch;
}

// Splits a command line into the host program and its arguments. An unquoted program path with
// blanks is found the way Windows finds it: the shortest text up to a blank that names a file.
std::optional<std::pair<std::string, std::vector<std::string>>> ResolveCommand(
    const std::string& commandLine) {
  std::string_view line = commandLine;
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
    line.remove_prefix(1);
  if (line.empty()) return std::nullopt;

  std::optional<std::string> program;
  std::string_view rest;
  if (line.front() == '"') {
    program = FindProgram(posix::SplitProgram(line, rest));
  } else {
    for (size_t end = 0; !program && end <= line.size(); ++end) {
      if (end < line.size() && line[end] != ' ' && line[end] != '\t') continue;
      program = FindProgram(std::string(line.substr(0, end)));
      rest = line.substr(end);
    }
  }
  if (!program) return std::nullopt;

  std::vector<std::string> args = posix::SplitArguments(rest);
  for (std::string& arg : args) {
    if (!IsWindowsAbsolute(arg)) continue;
    if (std::optional<std::string> host = posix::MapPath(arg)) arg = std::move(*host);
  }
  return std::make_pair(*program, std::move(args));
}

// posix_spawn's attribute objects, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    // Signals the caller ignores or handles start with their default action in the child.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
      sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ChangeFolder(const std::string& host) {
    return posix_spawn_file_actions_addchdir_np(&actions_, host.c_str()) == 0;
  }

  std::optional<pid_t> Spawn(const Launch& launch) {
    std::vector<char*> argv;
    for (const std::string& arg : launch.argv)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, launch.path.c_str(), &actions_, &attributes_, argv.data(), environ) !=
        0) {
      return std::nullopt;
    }
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// The ended child's state without reaping it, so that its exit code can be read again; nothing
// while it runs. Raises nothing; false when the child cannot be waited for.
bool PeekExit(pid_t pid, bool& ended, uint32_t& code) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  ended = info.si_pid == pid;
  if (ended) {
    code = info.si_code == CLD_EXITED ? static_cast<uint32_t>(info.si_status)
                                      : 128 + static_cast<uint32_t>(info.si_status);
  }
  return true;
}

// Blocks until the child has ended or the time is up (a pidfd to poll, or short sleeps where the
// kernel has none).
void WaitForEnd(pid_t pid, uint32_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    bool ended = false;
    uint32_t code = 0;
    if (!PeekExit(pid, ended, code) || ended) break;
    int timeout = -1;
    if (milliseconds != kInfinite) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      timeout = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    if (pidfd >= 0) {
      pollfd entry{pidfd, POLLIN, 0};
      poll(&entry, 1, timeout);
    } else {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(timeout < 0 || timeout > 10 ? 10 : timeout));
    }
  }
  if (pidfd >= 0) close(pidfd);
}

}  // namespace

Process::~Process() {
  if (handle_ <= 0) return;
  const auto pid = static_cast<pid_t>(handle_);
  bool ended = false;
  uint32_t code = 0;
  if (!PeekExit(pid, ended, code)) return;
  if (ended) {
    waitpid(pid, nullptr, 0);
    return;
  }
  // Closing the handle leaves the program running, as on Windows; a thread reaps it once it ends
  // so that no zombie stays behind.
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread to be had: the child stays a zombie until this process ends.
  }
}

std::optional<Process> Process::Create(const std::string& commandLine,
                                       const std::string& workingDir, int /*showCommand*/) {
  const auto command = ResolveCommand(commandLine);
  if (!command) return std::nullopt;
  const std::optional<Launch> launch = PrepareLaunch(command->first, command->second);
  if (!launch) return std::nullopt;

  SpawnSetup setup;
  if (!workingDir.empty()) {
    const std::optional<std::string> folder = posix::MapPath(workingDir);
    if (!folder || !IsFolder(*folder) || !setup.ChangeFolder(*folder)) return std::nullopt;
  }
  const std::optional<pid_t> pid = setup.Spawn(*launch);
  if (!pid) return std::nullopt;
  return Process(static_cast<intptr_t>(*pid));
}

void Process::WaitForInputIdle(uint32_t) {
  // A console program has no message loop to become idle in.
}

bool Process::GetExitCode(uint32_t& code) {
  if (handle_ <= 0) return false;
  bool ended = false;
  uint32_t exitCode = 0;
  if (!PeekExit(static_cast<pid_t>(handle_), ended, exitCode)) return false;
  code = ended ? exitCode : kStillActive;
  return true;
}

bool Process::Wait(uint32_t milliseconds) {
  if (handle_ <= 0) return false;
  const auto pid = static_cast<pid_t>(handle_);
  WaitForEnd(pid, milliseconds);
  bool ended = false;
  uint32_t code = 0;
  return PeekExit(pid, ended, code) && ended;
}

bool ShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory, int showCommand) {
  // Only programs can be opened: there are no file associations here.
  if (!verb.empty() && !SameText(verb, "open")) return false;
  if (file.empty()) return false;
  std::string commandLine = "\"" + file + "\"";
  if (!parameters.empty()) commandLine += " " + parameters;
  // The process is not waited for; its destructor sees to the reaping.
  return Process::Create(commandLine, directory, showCommand).has_value();
}

uint32_t GetTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void WaitOnSelf(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool IsWindowsNT() {
  const char* platform = std::getenv("KX_PLATFORM");
  return platform == nullptr || !SameText(platform, "win95");
}

}  // namespace kx::os

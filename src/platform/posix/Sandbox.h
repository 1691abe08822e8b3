// Running a program under bubblewrap: the host read-only, a private /tmp, the given places
// writable, no network unless asked for. kxsetup --sandbox runs the whole setup this way, so
// that the code a setup brings (plug-in, servers, commands) is confined to the prefix as well.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kx::os::posix {

struct SandboxPlan {
  std::vector<std::string> command;   // the program (a host path) and its arguments
  std::vector<std::string> writable;  // host files and folders that stay writable (the prefix)
  std::vector<std::string> readable;  // host paths to show read-only even inside /tmp
  std::vector<std::pair<std::string, std::string>> environment;  // set inside
  bool network = false;
};

// The bwrap program found in PATH; nothing when bubblewrap is not installed.
std::optional<std::string> FindBubblewrap();

// Runs the plan under bwrap and waits for it; SIGINT, SIGTERM and SIGHUP that this process
// receives meanwhile are passed on to the program. Returns its exit code (128 + the signal
// number when a signal ended it); raises when bwrap cannot be started.
int RunInSandbox(const std::string& bwrap, const SandboxPlan& plan);

}  // namespace kx::os::posix

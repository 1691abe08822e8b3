// Files being written when SIGINT, SIGTERM or SIGHUP ends the process are deleted first: a table
// of host paths that the signal handler reads without locks or allocation.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/Files.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/Signals.h"

namespace kx::os {

namespace {

// A slot is free (0), being filled (1) or holds a path (2).
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};

constexpr int kSlots = 64;
Slot slots[kSlots];

void OnTerminationSignal(int signal) {
  // Files first, then the folders made for them, which are empty by then.
  for (Slot& slot : slots) {
    if (slot.state.load() == 2) unlink(slot.path);
  }
  for (Slot& slot : slots) {
    if (slot.state.load() == 2) rmdir(slot.path);
  }
  // Then end the way the signal would have.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

}  // namespace

namespace posix {

void InstallTerminationCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      // A signal that is ignored or handled by someone else stays that way.
      if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = OnTerminationSignal;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
    }
  });
}

int WatchHostFile(const std::string& host) {
  if (host.size() >= PATH_MAX) return -1;
  InstallTerminationCleanup();
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slots[i].path, host.c_str(), host.size() + 1);
    slots[i].state.store(2);
    return i;
  }
  return -1;
}

void UnwatchHostFile(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(0);
}

}  // namespace posix

WriteInProgress::WriteInProgress(const std::string& path) {
  if (const std::optional<std::string> host = posix::MapPath(path, posix::Access::Write)) {
    slot_ = posix::WatchHostFile(*host);
  }
}

WriteInProgress::~WriteInProgress() {
  posix::UnwatchHostFile(slot_);
}

}  // namespace kx::os

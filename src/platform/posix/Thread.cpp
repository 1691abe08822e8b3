// Thread priority on Linux: a thread is a task with a nice value of its own.
#include "platform/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace kx::os {

void LowerThreadPriority() {
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, tid);
  if (nice == -1 && errno != 0) return;
  // Two nice steps stand for one Windows priority step.
  setpriority(PRIO_PROCESS, tid, nice + 2);
}

}  // namespace kx::os

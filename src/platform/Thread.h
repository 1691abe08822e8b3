// Threads: the scheduling priority of the calling thread.
#pragma once

namespace kx::os {

// Lowers the calling thread's priority one step below normal (THREAD_PRIORITY_BELOW_NORMAL), so
// that background work leaves the user interface responsive. Failure is ignored.
void LowerThreadPriority();

}  // namespace kx::os

// Thread priority over the Win32 API.
#include "platform/Thread.h"

#include "platform/win32/Win32Api.h"

namespace kx::os {

void LowerThreadPriority() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace kx::os

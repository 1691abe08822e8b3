// Windows and the message queue on a console: there is no queue to pump, no window to place and
// no speaker to beep.
#include "platform/Windows.h"

namespace kx::os {

void ProcessOneMessage() {}

void CentreWindow(WindowHandle, WindowHandle) {}

void MessageBeep(uint32_t) {}

}  // namespace kx::os

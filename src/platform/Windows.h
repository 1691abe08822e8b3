// The little the portable code needs of windows and the message queue: pumping one pending
// message, placing a window, beeping. On a console there is nothing to pump or move.
#pragma once

#include <cstdint>

namespace kx::os {

using WindowHandle = void*;

// PeekMessageA(PM_REMOVE) + TranslateMessage + DispatchMessageA of at most one message.
void ProcessOneMessage();

// Centres window in reference (or the full screen), keeping it on the screen.
void CentreWindow(WindowHandle reference, WindowHandle window);

// MessageBeep(type).
void MessageBeep(uint32_t type);

}  // namespace kx::os

// Windows and the message queue: pumping one pending message, centring a window on another or
// on the screen, beeping.
#include "platform/win32/Win32Api.h"
// Windows headers first: Win32Api.h removes the name macros they define.
#include "platform/Windows.h"

namespace kx::os {

void ProcessOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void CentreWindow(WindowHandle reference, WindowHandle window) {
  if (window == nullptr) return;
  const int screenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
  RECT area{0, 0, screenWidth, screenHeight};
  if (reference != nullptr) GetWindowRect(static_cast<HWND>(reference), &area);
  RECT placed{};
  GetWindowRect(static_cast<HWND>(window), &placed);
  const int width = placed.right - placed.left;
  const int height = placed.bottom - placed.top;
  // Integer division truncates toward zero, also for a window larger than the reference.
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  if (x + width > screenWidth) x = screenWidth - width;
  if (y + height > screenHeight) y = screenHeight - height;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  SetWindowPos(static_cast<HWND>(window), nullptr, x, y, 0, 0,
               SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
}

void MessageBeep(uint32_t type) {
  ::MessageBeep(type);
}

}  // namespace kx::os

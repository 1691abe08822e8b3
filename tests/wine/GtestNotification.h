// GoogleTest's Notification for the Windows build, whose runtime has no std::mutex or
// std::condition_variable (win32 threads): a manual-reset event (GtestNotification.cpp).
// Included before GoogleTest's headers. It brings the Windows headers the way the platform layer
// sees them (Win32Api.h removes the name macros), so that GoogleTest's own include of them does
// not rename the platform layer's functions (os::DeleteFile) in the tests.
#pragma once

#include "../../src/platform/win32/Win32Api.h"

namespace testing::internal {

void* CreateNotificationEvent();
void CloseNotificationEvent(void* event);
void SetNotificationEvent(void* event);
void WaitForNotificationEvent(void* event);

class Notification {
 public:
  Notification() : event_(CreateNotificationEvent()) {}
  ~Notification() { CloseNotificationEvent(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { SetNotificationEvent(event_); }
  void WaitForNotification() { WaitForNotificationEvent(event_); }

 private:
  void* event_;
};

}  // namespace testing::internal

// The event behind GoogleTest's Notification in the Windows build.
#include "GtestNotification.h"

#include <windows.h>

namespace testing::internal {

void* CreateNotificationEvent() {
  return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}
void CloseNotificationEvent(void* event) {
  CloseHandle(event);
}
void SetNotificationEvent(void* event) {
  SetEvent(event);
}
void WaitForNotificationEvent(void* event) {
  WaitForSingleObject(event, INFINITE);
}

}  // namespace testing::internal

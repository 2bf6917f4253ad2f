// Forced into every translation unit that sees GoogleTest in the Windows build. Under the win32
// thread model gcc 12 has no std::mutex, which GoogleTest's Notification uses; GoogleTest's own
// locking already uses Windows primitives. This Notification does the same with an event. Our tests
// run on one thread; GoogleTest uses it only for its own threading helpers.
#pragma once

#include <windows.h>

namespace testing::internal {

class Notification {
 public:
  Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace testing::internal

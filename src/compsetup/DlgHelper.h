// TDialogQueue: carries the download thread's work to the dialog's thread. Send runs a request
// there and waits until it has run (like SendMessage); Post queues a command without waiting
// (like PostMessage of WM_COMMAND). The dialog's thread takes both, in the order they came, with
// Dispatch, or, where the dialog waits in a window message loop, is woken by a notifier.
#pragma once

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

#include "platform/Sync.h"

namespace kx {

class TDialogQueue {
 public:
  // The dialog's thread is the one that creates the queue.
  TDialogQueue();
  TDialogQueue(const TDialogQueue&) = delete;
  TDialogQueue& operator=(const TDialogQueue&) = delete;

  // Runs request on the dialog's thread and waits for it; on that thread itself it runs at once.
  // False, without running it, once the queue is closed (also while waiting). An exception that
  // request raises is raised here again.
  bool Send(const std::function<void()>& request);
  // Queues command for the dialog; dropped once the queue is closed.
  void Post(int command);
  // On the dialog's thread: runs the next sent request, or hands the next posted command to
  // onCommand, waiting at most timeout for one. True when one was handled.
  bool Dispatch(std::chrono::milliseconds timeout, const std::function<void(int)>& onCommand);
  // For a dialog that waits in a window message loop: a sent request calls notify(0) (which must
  // make the dialog's thread Dispatch soon), a posted command goes to notify(command) instead of
  // the queue. Null ends it; Close ends it too.
  void SetNotifier(std::function<void(int)> notify);
  // From now on nothing is run or handed out: waiting and later senders return false.
  void Close();
  bool Closed() const;

 private:
  struct Item {
    const std::function<void()>* request = nullptr;  // null for a posted command
    int command = 0;
    bool done = false;
    std::exception_ptr error;
  };

  os::ThreadId owner_;
  mutable os::Mutex mutex_;
  os::ConditionVariable arrived_;   // an item was queued, or the queue closed
  os::ConditionVariable finished_;  // a sent request has run, or the queue closed
  std::deque<std::shared_ptr<Item>> items_;
  bool closed_ = false;
  std::function<void(int)> notify_;
};

}  // namespace kx

// Marshalling of the download thread's work to the dialog's thread.
#include "compsetup/DlgHelper.h"
#include "platform/Sync.h"

namespace kx {

TDialogQueue::TDialogQueue() : owner_(os::CurrentThreadId()) {}

bool TDialogQueue::Send(const std::function<void()>& request) {
  if (os::CurrentThreadId() == owner_) {
    if (Closed()) return false;
    request();
    return true;
  }
  auto item = std::make_shared<Item>();
  item->request = &request;
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  items_.push_back(item);
  arrived_.notify_all();
  if (notify_) notify_(0);
  finished_.wait(lock, [&] { return item->done || closed_; });
  if (!item->done) return false;  // closed before the dialog took it
  // Taken out under the lock: from here on only this thread touches the exception.
  const std::exception_ptr error = std::move(item->error);
  lock.unlock();
  if (error) std::rethrow_exception(error);
  return true;
}

void TDialogQueue::Post(int command) {
  auto item = std::make_shared<Item>();
  item->command = command;
  std::lock_guard lock(mutex_);
  if (closed_) return;
  if (notify_) {
    notify_(command);
    return;
  }
  items_.push_back(item);
  arrived_.notify_all();
}

void TDialogQueue::SetNotifier(std::function<void(int)> notify) {
  std::lock_guard lock(mutex_);
  notify_ = closed_ ? nullptr : std::move(notify);
}

bool TDialogQueue::Dispatch(std::chrono::milliseconds timeout,
                            const std::function<void(int)>& onCommand) {
  std::shared_ptr<Item> item;
  {
    std::unique_lock lock(mutex_);
    // A closed queue stays empty: the wait then takes its whole time instead of spinning.
    if (!arrived_.wait_for(lock, timeout, [&] { return !items_.empty(); })) return false;
    item = items_.front();
    items_.pop_front();
  }
  if (item->request == nullptr) {
    if (onCommand) onCommand(item->command);
    return true;
  }
  std::exception_ptr error;
  try {
    (*item->request)();
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  item->error = std::move(error);  // this thread keeps no reference to it
  item->done = true;
  finished_.notify_all();
  return true;
}

void TDialogQueue::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  notify_ = nullptr;
  items_.clear();
  arrived_.notify_all();
  finished_.notify_all();
}

bool TDialogQueue::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace kx

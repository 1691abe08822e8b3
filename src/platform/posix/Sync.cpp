// Threads, mutexes and condition variables on Linux: thin wrappers over the C++ library's.
#include "platform/Sync.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <thread>

namespace kx::os {

ThreadId CurrentThreadId() {
  return static_cast<ThreadId>(pthread_self());
}

unsigned ProcessorCount() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

struct Mutex::Impl {
  std::mutex mutex;
};

Mutex::Mutex() : impl_(std::make_unique<Impl>()) {}
Mutex::~Mutex() = default;
void Mutex::lock() {
  impl_->mutex.lock();
}
void Mutex::unlock() {
  impl_->mutex.unlock();
}

struct ConditionVariable::Impl {
  std::condition_variable_any condition;
};

ConditionVariable::ConditionVariable() : impl_(std::make_unique<Impl>()) {}
ConditionVariable::~ConditionVariable() = default;
void ConditionVariable::notify_one() {
  impl_->condition.notify_one();
}
void ConditionVariable::notify_all() {
  impl_->condition.notify_all();
}

bool ConditionVariable::WaitMs(std::unique_lock<Mutex>& lock, int64_t ms) {
  if (ms < 0) {
    impl_->condition.wait(lock);
    return true;
  }
  return impl_->condition.wait_for(lock, std::chrono::milliseconds(ms)) ==
         std::cv_status::no_timeout;
}

struct Thread::Impl {
  std::thread thread;
  ThreadId id = 0;
};

Thread::Thread() noexcept = default;

Thread::Thread(std::function<void()> body) : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kx: uncaught exception in a thread: %s\n", e.what());
      std::terminate();
    } catch (...) {
      std::terminate();
    }
  });
  impl_->id = static_cast<ThreadId>(impl_->thread.native_handle());
}

Thread::Thread(Thread&& other) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (joinable()) join();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Thread::~Thread() {
  if (!joinable()) return;
  if (impl_->id == CurrentThreadId())
    impl_->thread.detach();
  else
    impl_->thread.join();
}

void Thread::join() {
  if (!impl_) return;
  impl_->thread.join();
  impl_.reset();
}

ThreadId Thread::Id() const noexcept {
  return impl_ ? impl_->id : 0;
}

}  // namespace kx::os

// Threads, mutexes and condition variables of the core. The Windows build has no std::thread or
// std::mutex (its runtime is built without a thread library so that it starts on old systems),
// so the core uses these, built on the Win32 API there and on the C++ library on Linux.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>  // std::unique_lock and std::lock_guard only; they need no thread library

namespace kx::os {

// A thread's number, unique among the threads running in the process.
using ThreadId = uint64_t;
ThreadId CurrentThreadId();

// The number of processors the process may run on; at least 1.
unsigned ProcessorCount();

// A non-recursive mutex; meets the BasicLockable requirements (std::lock_guard, std::unique_lock).
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();

 private:
  friend class ConditionVariable;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A condition variable for Mutex. Windows XP has no CONDITION_VARIABLE; the Win32 version keeps a
// list of waiters, each with an event of its own, so that no wake-up is lost or given twice.
class ConditionVariable {
 public:
  ConditionVariable();
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void notify_one();
  void notify_all();

  // Waits until notified (or spuriously woken). The lock must be held; it is held again on return.
  void wait(std::unique_lock<Mutex>& lock) { WaitMs(lock, -1); }
  template <typename Predicate>
  void wait(std::unique_lock<Mutex>& lock, Predicate ready) {
    while (!ready())
      WaitMs(lock, -1);
  }
  // Waits until ready() holds or the time has passed; returns ready().
  template <typename Rep, typename Period, typename Predicate>
  bool wait_for(std::unique_lock<Mutex>& lock, std::chrono::duration<Rep, Period> timeout,
                Predicate ready) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ready();
      WaitMs(lock, left.count() > 0x7fffffff ? 0x7fffffff : static_cast<int64_t>(left.count()));
    }
    return true;
  }

 private:
  // Waits at most ms milliseconds (-1: without limit); false when the time passed.
  bool WaitMs(std::unique_lock<Mutex>& lock, int64_t ms);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A thread running a function; join() waits for it. An exception that leaves the function ends
// the process (as with std::thread): the functions given here catch their own.
class Thread {
 public:
  Thread() noexcept;
  explicit Thread(std::function<void()> body);
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Joins a thread that was not joined (std::thread would end the process instead).
  ~Thread();

  bool joinable() const noexcept { return impl_ != nullptr; }
  void join();
  // The thread's number; 0 when there is no thread.
  ThreadId Id() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx::os

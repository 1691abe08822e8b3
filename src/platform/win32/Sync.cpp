// Threads, mutexes and condition variables over the Win32 API as Windows XP has it: critical
// sections, events and threads started with _beginthreadex (the C runtime then sets up its
// per-thread data). Condition variables keep their waiters in a list, each with its own event.
#include "platform/Sync.h"

#include <process.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/KxError.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Api.h"

namespace kx::os {

ThreadId CurrentThreadId() {
  return GetCurrentThreadId();
}

unsigned ProcessorCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors == 0 ? 1 : info.dwNumberOfProcessors;
}

struct Mutex::Impl {
  CRITICAL_SECTION section;
  Impl() { InitializeCriticalSection(&section); }
  ~Impl() { DeleteCriticalSection(&section); }
};

Mutex::Mutex() : impl_(std::make_unique<Impl>()) {}
Mutex::~Mutex() = default;
void Mutex::lock() {
  EnterCriticalSection(&impl_->section);
}
void Mutex::unlock() {
  LeaveCriticalSection(&impl_->section);
}
namespace {

struct Waiter {
  HANDLE event = nullptr;
  Waiter* next = nullptr;
  bool signalled = false;
};

}  // namespace

struct ConditionVariable::Impl {
  Mutex guard;  // the list of waiters
  Waiter* first = nullptr;
  Waiter* last = nullptr;

  void Append(Waiter& waiter) {
    if (last)
      last->next = &waiter;
    else
      first = &waiter;
    last = &waiter;
  }
  // Takes waiter out of the list; false when it is no longer in it (it was woken).
  bool Remove(Waiter& waiter) {
    Waiter* previous = nullptr;
    for (Waiter* w = first; w; previous = w, w = w->next) {
      if (w != &waiter) continue;
      if (previous)
        previous->next = w->next;
      else
        first = w->next;
      if (last == w) last = previous;
      return true;
    }
    return false;
  }
  // Wakes the first waiter; must be called under guard.
  bool WakeOne() {
    Waiter* w = first;
    if (!w) return false;
    first = w->next;
    if (!first) last = nullptr;
    w->signalled = true;
    SetEvent(w->event);
    return true;
  }
};

ConditionVariable::ConditionVariable() : impl_(std::make_unique<Impl>()) {}
ConditionVariable::~ConditionVariable() = default;

void ConditionVariable::notify_one() {
  std::lock_guard guard(impl_->guard);
  impl_->WakeOne();
}

void ConditionVariable::notify_all() {
  std::lock_guard guard(impl_->guard);
  while (impl_->WakeOne()) {
  }
}

bool ConditionVariable::WaitMs(std::unique_lock<Mutex>& lock, int64_t ms) {
  win32::KernelHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  if (!event.Get()) {
    // Without an event the wait becomes a short sleep: callers test their condition again.
    lock.unlock();
    Sleep(1);
    lock.lock();
    return true;
  }
  Waiter waiter;
  waiter.event = event.Get();
  {
    std::lock_guard guard(impl_->guard);
    impl_->Append(waiter);
  }
  lock.unlock();
  const DWORD timeout = ms < 0 ? INFINITE : static_cast<DWORD>(ms);
  const DWORD result = WaitForSingleObject(event.Get(), timeout);
  bool woken = result == WAIT_OBJECT_0;
  {
    std::lock_guard guard(impl_->guard);
    // A wake-up that came between the timeout and here still counts; otherwise leave the list.
    if (!woken && !impl_->Remove(waiter)) woken = true;
    woken = woken || waiter.signalled;
  }
  lock.lock();
  return woken;
}

struct Thread::Impl {
  std::function<void()> body;
  win32::KernelHandle handle;
  ThreadId id = 0;
};

namespace {

// The thread procedure: no exception may leave it into the system's code.
unsigned __stdcall ThreadMain(void* parameter) {
  auto* body = static_cast<std::function<void()>*>(parameter);
  try {
    (*body)();
  } catch (const std::exception& e) {
    std::fputs(("kx: uncaught exception in a thread: " + std::string(e.what()) + "\n").c_str(),
               stderr);
    std::abort();
  } catch (...) {
    std::abort();
  }
  return 0;
}

}  // namespace

Thread::Thread() noexcept = default;

Thread::Thread(std::function<void()> body) : impl_(std::make_unique<Impl>()) {
  impl_->body = std::move(body);
  unsigned id = 0;
  const uintptr_t handle = _beginthreadex(nullptr, 0, ThreadMain, &impl_->body, 0, &id);
  if (handle == 0) throw Exception("Cannot start a thread: resource temporarily unavailable");
  impl_->handle = win32::KernelHandle(reinterpret_cast<HANDLE>(handle));
  impl_->id = id;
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
  // A thread that ends its own object leaves it running to its end (its body stays with it).
  if (impl_->id == CurrentThreadId()) {
    (void)impl_.release();
    return;
  }
  join();
}

void Thread::join() {
  if (!impl_) return;
  WaitForSingleObject(impl_->handle.Get(), INFINITE);
  impl_.reset();
}

ThreadId Thread::Id() const noexcept {
  return impl_ ? impl_->id : 0;
}

}  // namespace kx::os

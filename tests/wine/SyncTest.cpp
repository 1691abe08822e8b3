// Threads, mutexes and condition variables of the Windows build (built on the Win32 API as
// Windows XP has it): mutual exclusion, wake-ups that are neither lost nor doubled, timeouts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "platform/Sync.h"

namespace kx::wine {
namespace {

using namespace std::chrono_literals;

TEST(Win32Sync, MutexKeepsCountersExact) {
  os::Mutex mutex;
  long counter = 0;
  std::vector<os::Thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard lock(mutex);
        const long seen = counter;
        counter = seen + 1;
      }
    });
  }
  for (os::Thread& thread : threads)
    thread.join();
  EXPECT_EQ(counter, 80000);
}

TEST(Win32Sync, ThreadsHaveIdsOfTheirOwn) {
  std::atomic<os::ThreadId> inside{0};
  os::Thread thread([&] { inside = os::CurrentThreadId(); });
  const os::ThreadId id = thread.Id();
  thread.join();
  EXPECT_EQ(inside.load(), id);
  EXPECT_NE(id, os::CurrentThreadId());
  EXPECT_FALSE(thread.joinable());
  EXPECT_EQ(thread.Id(), 0u);
  EXPECT_GE(os::ProcessorCount(), 1u);
}

// A producer and a consumer handing items over one at a time: every notify_one must reach the
// waiting side, or the run hangs until the test times out.
TEST(Win32Sync, HandOverWithoutLostWakeUps) {
  os::Mutex mutex;
  os::ConditionVariable changed;
  int slot = 0;  // 0 empty, else the item
  long sum = 0;
  constexpr int kItems = 5000;
  os::Thread consumer([&] {
    for (int i = 1; i <= kItems; ++i) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return slot != 0; });
      sum += slot;
      slot = 0;
      changed.notify_one();
    }
  });
  for (int i = 1; i <= kItems; ++i) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return slot == 0; });
    slot = i;
    changed.notify_one();
  }
  consumer.join();
  EXPECT_EQ(sum, static_cast<long>(kItems) * (kItems + 1) / 2);
}

TEST(Win32Sync, NotifyAllWakesEveryWaiter) {
  os::Mutex mutex;
  os::ConditionVariable go;
  bool open = false;
  int through = 0;
  std::vector<os::Thread> threads;
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([&] {
      std::unique_lock lock(mutex);
      go.wait(lock, [&] { return open; });
      ++through;
    });
  }
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  go.notify_all();
  for (os::Thread& thread : threads)
    thread.join();
  EXPECT_EQ(through, 5);
}

TEST(Win32Sync, WaitForTimesOutAndReportsTheCondition) {
  os::Mutex mutex;
  os::ConditionVariable never;
  std::unique_lock lock(mutex);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(never.wait_for(lock, 50ms, [] { return false; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
  EXPECT_TRUE(never.wait_for(lock, 50ms, [] { return true; }));
  EXPECT_TRUE(lock.owns_lock());
}

TEST(Win32Sync, DestroyingAThreadJoinsIt) {
  std::atomic<bool> done{false};
  {
    os::Thread thread([&] {
      os::Mutex local;
      os::ConditionVariable nothing;
      std::unique_lock lock(local);
      nothing.wait_for(lock, 30ms, [] { return false; });
      done = true;
    });
  }
  EXPECT_TRUE(done.load());
}

}  // namespace
}  // namespace kx::wine

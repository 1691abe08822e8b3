// Holding a host file "in use": another process (kxtest_locker) keeps an fcntl write lock on it.
#pragma once

#include <string>

namespace kx::test {

// Starts kxtest_locker on a host file and returns once the lock is held; the destructor closes
// the locker's input and waits for it to end, which releases the lock. Raises
// std::runtime_error when the locker cannot start or take the lock.
class FileLocker {
 public:
  explicit FileLocker(const std::string& hostPath);
  ~FileLocker();
  FileLocker(const FileLocker&) = delete;
  FileLocker& operator=(const FileLocker&) = delete;

  // Releases the lock now (the destructor then has nothing left to do).
  void Release();

 private:
  int pid_ = -1;
  int input_ = -1;  // write end of the locker's standard input
};

}  // namespace kx::test

// Decoding the archive's bodies on a thread of their own, in file order, ahead of the files
// being written, through a queue bounded in memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "archive/ArchiveReader.h"

namespace kx {

class TBodyQueue {
 public:
  // At most budget bytes of decoded and decrypted data are held at once (queued, being decoded
  // or being written); a body larger than that still passes, beside at most half the budget.
  // Buffers that were written out are kept for reuse up to a quarter of the budget more.
  static constexpr size_t kBudget = 24u << 20;

  // Starts decoding body 0 onwards. The archive must outlive the queue; nothing else may read it
  // while the queue exists unless it is held in memory.
  TBodyQueue(const TArchiveReader& archive, std::string password, size_t budget = kBudget);
  // Stops the decoding thread and waits for it.
  ~TBodyQueue();
  TBodyQueue(const TBodyQueue&) = delete;
  TBodyQueue& operator=(const TBodyQueue&) = delete;

  // Hands the bytes of body index to write, in order, as they are decoded, then raises the
  // body's error if it has one (EArchiveFormat). Bodies before index that are still queued are
  // dropped. When write raises, the rest of the body is dropped and the exception passes on.
  void Consume(int index, const std::function<void(std::span<const uint8_t>)>& write);
  // Drops body index and those before it: files that are not written.
  void Skip(int index);

  // The most memory reserved at once so far.
  size_t PeakReserved() const;

 private:
  class Sink;
  struct Stopped {};

  void Run();
  // With the lock held:
  void DropBefore(int index);
  void ReleaseLocked(size_t bytes);
  void Done(TBodyPiece& piece);  // gives back the piece's memory
  TBodyBuffer Allocate(size_t bytes);
  void Recycle(TBodyBuffer&& buffer);

  const TArchiveReader& archive_;
  const std::string password_;
  const size_t budget_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TBodyPiece> pieces_;
  std::vector<TBodyBuffer> spare_;  // buffers kept for reuse
  size_t spareBytes_ = 0;
  int current_ = 0;  // bodies before this one are no longer wanted
  size_t reserved_ = 0;
  size_t peak_ = 0;
  bool stop_ = false;
  bool finished_ = false;
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace kx

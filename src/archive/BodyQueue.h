// Decoding the archive's bodies on threads of their own, ahead of the files being written,
// through a queue bounded in memory; the writer takes the bodies in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "platform/Sync.h"

namespace kx {

class TBodyQueue {
 public:
  // Bodies after the one the writer waits for are decoded ahead while they fit in budget bytes
  // of decoded and decrypted data (queued, being decoded or being written); the body the writer
  // waits for always passes. So at most budget bytes plus that body are held at once; buffers
  // that were written out are kept for reuse in a quarter of the budget more, or in what the
  // budget leaves free.
  static constexpr size_t kBudget = 16u << 20;

  // Starts decoding body 0 onwards on threads decoders (0: one per processor, at most two; one
  // when the archive is not held in memory). The archive must outlive the queue; nothing else
  // may read it while the queue exists unless it is held in memory.
  TBodyQueue(const TArchiveReader& archive, std::string password, size_t budget = kBudget,
             int decoders = 0);
  // Stops the decoding threads and waits for them.
  ~TBodyQueue();
  TBodyQueue(const TBodyQueue&) = delete;
  TBodyQueue& operator=(const TBodyQueue&) = delete;

  // Hands the bytes of body index to write, in order, as they are decoded, then raises the
  // body's error if it has one (EArchiveFormat). Bodies before index are dropped. When write
  // raises, the rest of the body is dropped and the exception passes on.
  void Consume(int index, const std::function<void(std::span<const uint8_t>)>& write);
  // Drops body index and those before it: files that are not written.
  void Skip(int index);

  // The most memory held in buffers at once so far (spares not counted).
  size_t PeakHeld() const;

 private:
  class Sink;
  struct Stopped {};

  void Run();
  // With the lock held:
  void DropBefore(int index);
  TBodyBuffer Allocate(size_t bytes);  // counts the buffer as held
  void Recycle(TBodyBuffer&& buffer);  // no longer held; kept as a spare while there is room
  void DropSpares(size_t room);        // frees spares until room more fits in the budget

  const TArchiveReader& archive_;
  const std::string password_;
  const size_t budget_;
  mutable os::Mutex mutex_;
  os::ConditionVariable memoryChanged_;           // decoders wait for memory or for their turn
  os::ConditionVariable piecesChanged_;           // the writer waits for the pieces of its body
  std::map<int, std::deque<TBodyPiece>> pieces_;  // by body
  std::multimap<size_t, TBodyBuffer> spare_;      // buffers kept for reuse, by size
  size_t spareBytes_ = 0;
  int current_ = 0;  // the body the writer wants; those before it are no longer wanted
  int next_ = 0;     // the next body a decoder takes
  size_t held_ = 0;  // capacity of the buffers given out and not yet recycled
  std::multiset<size_t> waiting_;  // what the decoders waiting for memory want
  size_t peak_ = 0;
  int running_ = 0;  // decoders not yet finished
  bool stop_ = false;
  std::vector<os::Thread> threads_;  // last: they start once everything above is ready
};

}  // namespace kx

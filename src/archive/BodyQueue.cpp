// The decoding thread and its bounded queue.
#include "archive/BodyQueue.h"

#include "base/KxError.h"
#include "base/Text.h"

namespace kx {

namespace {

// Buffers are made in whole multiples of this, so that bodies of similar size can share them.
constexpr size_t kRounding = 64 * 1024;

}  // namespace

// The decoder's side of the queue: waits for memory, queues pieces, and ends the decoding by
// raising Stopped once the queue is being destroyed.
class TBodyQueue::Sink : public TBodySink {
 public:
  explicit Sink(TBodyQueue& queue) : queue_(queue) {}

  void Reserve(size_t bytes) override {
    std::unique_lock lock(queue_.mutex_);
    queue_.changed_.wait(lock, [&] {
      return queue_.stop_ || queue_.reserved_ + bytes <= queue_.budget_ ||
             queue_.reserved_ <= queue_.budget_ / 2;
    });
    if (queue_.stop_) throw Stopped();
    queue_.reserved_ += bytes;
    queue_.peak_ = std::max(queue_.peak_, queue_.reserved_);
  }

  void Release(size_t bytes) override {
    std::lock_guard lock(queue_.mutex_);
    queue_.ReleaseLocked(bytes);
  }

  void Piece(TBodyPiece&& piece) override {
    std::lock_guard lock(queue_.mutex_);
    if (queue_.stop_ || piece.index < queue_.current_) {
      queue_.Done(piece);
      if (queue_.stop_) throw Stopped();
      return;
    }
    queue_.pieces_.push_back(std::move(piece));
    queue_.changed_.notify_all();
  }

  TBodyBuffer Allocate(size_t bytes) override {
    std::lock_guard lock(queue_.mutex_);
    return queue_.Allocate(bytes);
  }

  void Recycle(TBodyBuffer&& buffer) override {
    std::lock_guard lock(queue_.mutex_);
    queue_.Recycle(std::move(buffer));
  }

 private:
  TBodyQueue& queue_;
};

TBodyQueue::TBodyQueue(const TArchiveReader& archive, std::string password, size_t budget)
    : archive_(archive),
      password_(std::move(password)),
      budget_(budget),
      thread_([this] { Run(); }) {}

TBodyQueue::~TBodyQueue() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TBodyQueue::Run() {
  Sink sink(*this);
  for (int index = 0; index < archive_.FileCount(); ++index) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
      if (index < current_) continue;  // skipped before its turn came
    }
    try {
      archive_.DecodeBody(index, password_, sink);
    } catch (const Stopped&) {
      break;
    } catch (const std::exception&) {
      // The decoder itself failed (no memory): the body ends with that error.
      TBodyPiece piece;
      piece.index = index;
      piece.error = std::current_exception();
      try {
        sink.Piece(std::move(piece));
      } catch (const Stopped&) {
        break;
      }
    }
  }
  std::lock_guard lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

void TBodyQueue::ReleaseLocked(size_t bytes) {
  reserved_ -= std::min(bytes, reserved_);
  changed_.notify_all();
}

void TBodyQueue::Done(TBodyPiece& piece) {
  if (piece.buffer.data) Recycle(std::move(piece.buffer));
  ReleaseLocked(piece.reserved);
  piece.reserved = 0;
}

TBodyBuffer TBodyQueue::Allocate(size_t bytes) {
  // The smallest spare buffer that holds bytes without wasting more than as much again.
  auto best = spare_.end();
  for (auto it = spare_.begin(); it != spare_.end(); ++it) {
    if (it->capacity >= bytes && it->capacity <= 2 * bytes + kRounding &&
        (best == spare_.end() || it->capacity < best->capacity)) {
      best = it;
    }
  }
  if (best != spare_.end()) {
    TBodyBuffer buffer = std::move(*best);
    spare_.erase(best);
    spareBytes_ -= buffer.capacity;
    return buffer;
  }
  const size_t capacity = (bytes + kRounding - 1) / kRounding * kRounding;
  return {std::make_unique_for_overwrite<uint8_t[]>(capacity), capacity};
}

void TBodyQueue::Recycle(TBodyBuffer&& buffer) {
  const size_t limit = budget_ / 4;
  if (buffer.capacity == 0 || buffer.capacity > limit / 2) {
    buffer.data.reset();
    return;
  }
  // Room is made by dropping the oldest spares.
  while (!spare_.empty() && spareBytes_ + buffer.capacity > limit) {
    spareBytes_ -= spare_.front().capacity;
    spare_.erase(spare_.begin());
  }
  spareBytes_ += buffer.capacity;
  spare_.push_back(std::move(buffer));
}

void TBodyQueue::DropBefore(int index) {
  current_ = std::max(current_, index);
  while (!pieces_.empty() && pieces_.front().index < current_) {
    Done(pieces_.front());
    pieces_.pop_front();
  }
}

void TBodyQueue::Skip(int index) {
  std::lock_guard lock(mutex_);
  DropBefore(index + 1);
}

void TBodyQueue::Consume(int index, const std::function<void(std::span<const uint8_t>)>& write) {
  std::unique_lock lock(mutex_);
  DropBefore(index);
  for (;;) {
    changed_.wait(lock, [&] { return !pieces_.empty() || finished_; });
    if (pieces_.empty() || pieces_.front().index != index) {
      throw Exception(Format("The body of file %d was not decoded", index));
    }
    TBodyPiece piece = std::move(pieces_.front());
    pieces_.pop_front();
    lock.unlock();
    try {
      if (!piece.bytes.empty()) write(piece.bytes);
    } catch (...) {
      lock.lock();
      Done(piece);
      if (!piece.last) DropBefore(index + 1);
      throw;
    }
    lock.lock();
    Done(piece);
    if (piece.error) std::rethrow_exception(piece.error);
    if (piece.last) return;
  }
}

size_t TBodyQueue::PeakReserved() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

}  // namespace kx

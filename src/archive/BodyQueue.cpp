// The decoding threads and their bounded queue.
#include "archive/BodyQueue.h"

#include "base/KxError.h"
#include "base/Text.h"

namespace kx {

namespace {

// Buffers are made in whole multiples of this, so that bodies of similar size can share them.
constexpr size_t kRounding = 64 * 1024;

}  // namespace

// One decoder's side of the queue, for the body it decodes: waits for memory, queues pieces, and
// ends the decoding by raising Stopped once the queue is being destroyed.
class TBodyQueue::Sink : public TBodySink {
 public:
  Sink(TBodyQueue& queue, int index) : queue_(queue), index_(index) {}

  void Reserve(size_t bytes) override {
    std::unique_lock lock(queue_.mutex_);
    // The body the writer waits for never waits for memory: everything else in the queue
    // belongs to later bodies and would not be given back before it arrives. Later bodies wait
    // until they fit in the budget; one larger than the budget waits for its turn.
    queue_.memoryChanged_.wait(lock, [&] {
      return queue_.stop_ || index_ <= queue_.current_ ||
             queue_.reserved_ + bytes <= queue_.budget_;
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
    const bool wanted = piece.index == queue_.current_;
    queue_.pieces_[piece.index].push_back(std::move(piece));
    if (wanted) queue_.piecesChanged_.notify_one();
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
  int index_;
};

TBodyQueue::TBodyQueue(const TArchiveReader& archive, std::string password, size_t budget,
                       int decoders)
    : archive_(archive), password_(std::move(password)), budget_(budget) {
  if (decoders <= 0) {
    decoders = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 2u));
  }
  // Over an archive that is not in memory every read moves the archive stream.
  if (!archive.InMemory()) decoders = 1;
  running_ = decoders;
  for (int i = 0; i < decoders; ++i)
    threads_.emplace_back([this] { Run(); });
}

TBodyQueue::~TBodyQueue() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  memoryChanged_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

void TBodyQueue::Run() {
  for (;;) {
    int index;
    {
      std::lock_guard lock(mutex_);
      index = std::max(next_, current_);  // bodies skipped before their turn are not decoded
      if (stop_ || index >= archive_.FileCount()) break;
      next_ = index + 1;
    }
    Sink sink(*this, index);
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
  --running_;
  piecesChanged_.notify_one();
}

void TBodyQueue::ReleaseLocked(size_t bytes) {
  if (bytes == 0) return;
  reserved_ -= std::min(bytes, reserved_);
  memoryChanged_.notify_all();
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
  if (index > current_) {
    current_ = index;
    memoryChanged_.notify_all();  // the body now wanted may be waiting for memory
  }
  while (!pieces_.empty() && pieces_.begin()->first < current_) {
    for (TBodyPiece& piece : pieces_.begin()->second)
      Done(piece);
    pieces_.erase(pieces_.begin());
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
    piecesChanged_.wait(lock, [&] {
      const auto it = pieces_.find(index);
      return (it != pieces_.end() && !it->second.empty()) || running_ == 0;
    });
    const auto it = pieces_.find(index);
    if (it == pieces_.end() || it->second.empty()) {
      throw Exception(Format("The body of file %d was not decoded", index));
    }
    TBodyPiece piece = std::move(it->second.front());
    it->second.pop_front();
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
    if (piece.last) pieces_.erase(index);
    if (piece.error) std::rethrow_exception(piece.error);
    if (piece.last) return;
  }
}

size_t TBodyQueue::PeakReserved() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

}  // namespace kx

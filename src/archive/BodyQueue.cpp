// The decoding threads and their bounded queue.
#include "archive/BodyQueue.h"

#include "base/KxError.h"
#include "base/Text.h"
#include "platform/Sync.h"

namespace kx {

namespace {

// The size of the buffer made for bytes: whole pages, and in eighths of its power of two between
// 64 KB and 8 MB, so that bodies of similar size can share spare buffers at little waste; larger
// buffers are never kept and take whole megabytes.
size_t Rounded(size_t bytes) {
  constexpr size_t kPage = 4096;
  constexpr size_t kLarge = 8u << 20;
  size_t step = kPage;
  if (bytes > kLarge) {
    step = 1u << 20;
  } else if (bytes > 64 * 1024) {
    step = 64 * 1024 / 8;
    while (step * 8 * 2 <= bytes)
      step *= 2;
  }
  return (bytes + step - 1) / step * step;
}

}  // namespace

// One decoder's side of the queue, for the body it decodes: waits for memory, queues pieces, and
// ends the decoding by raising Stopped once the queue is being destroyed.
class TBodyQueue::Sink : public TBodySink {
 public:
  Sink(TBodyQueue& queue, int index) : queue_(queue), index_(index) {}

  TBodyBuffer Allocate(size_t bytes, size_t more) override {
    std::unique_lock lock(queue_.mutex_);
    if (bytes <= promised_) {
      // Granted with the body's first buffer.
      promised_ -= bytes;
    } else {
      // The body the writer waits for never waits for memory: everything else in the queue
      // belongs to later bodies and would not be given back before it arrives. Later bodies
      // wait until they fit in the budget; one larger than the budget waits for its turn.
      const size_t wanted = Rounded(bytes) + Rounded(more);
      const auto mayGo = [&] {
        return queue_.stop_ || index_ <= queue_.current_ || queue_.held_ + wanted <= queue_.budget_;
      };
      if (!mayGo()) {
        const auto waiting = queue_.waiting_.insert(wanted);
        queue_.memoryChanged_.wait(lock, mayGo);
        queue_.waiting_.erase(waiting);
      }
      if (queue_.stop_) throw Stopped();
      promised_ = more;
    }
    return queue_.Allocate(bytes);
  }

  void Recycle(TBodyBuffer&& buffer) override {
    std::lock_guard lock(queue_.mutex_);
    queue_.Recycle(std::move(buffer));
  }

  void Piece(TBodyPiece&& piece) override {
    std::lock_guard lock(queue_.mutex_);
    if (queue_.stop_ || piece.index < queue_.current_) {
      queue_.Recycle(std::move(piece.buffer));
      if (queue_.stop_) throw Stopped();
      return;
    }
    const bool wanted = piece.index == queue_.current_;
    queue_.pieces_[piece.index].push_back(std::move(piece));
    if (wanted) queue_.piecesChanged_.notify_one();
  }

 private:
  TBodyQueue& queue_;
  int index_;
  size_t promised_ = 0;
};

TBodyQueue::TBodyQueue(const TArchiveReader& archive, std::string password, size_t budget,
                       int decoders)
    : archive_(archive), password_(std::move(password)), budget_(budget) {
  if (decoders <= 0) {
    decoders = static_cast<int>(std::clamp(os::ProcessorCount(), 1u, 2u));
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
  for (os::Thread& thread : threads_)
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

TBodyBuffer TBodyQueue::Allocate(size_t bytes) {
  const size_t capacity = Rounded(bytes);
  TBodyBuffer buffer;
  // The smallest spare that holds bytes without wasting more than as much again.
  if (const auto it = spare_.lower_bound(capacity);
      it != spare_.end() && it->first <= 2 * capacity) {
    buffer = std::move(it->second);
    spare_.erase(it);
    spareBytes_ -= buffer.Size();
  } else {
    DropSpares(capacity);
    buffer = TBodyBuffer(capacity);
  }
  held_ += buffer.Size();
  peak_ = std::max(peak_, held_);
  return buffer;
}

void TBodyQueue::Recycle(TBodyBuffer&& buffer) {
  if (!buffer) return;
  held_ -= std::min(buffer.Size(), held_);
  // Only a decoder that now fits is woken.
  if (!waiting_.empty() && held_ + *waiting_.begin() <= budget_) memoryChanged_.notify_all();
  if (buffer.Size() > budget_ / 2) {
    buffer = TBodyBuffer();
    return;
  }
  spareBytes_ += buffer.Size();
  spare_.emplace(buffer.Size(), std::move(buffer));
  DropSpares(0);
}

void TBodyQueue::DropSpares(size_t room) {
  // Spares live in a quarter of the budget, or in what it leaves free when that is more; the
  // largest go first.
  while (!spare_.empty() && spareBytes_ + room > budget_ / 4 &&
         held_ + spareBytes_ + room > budget_) {
    const auto largest = std::prev(spare_.end());
    spareBytes_ -= largest->first;
    spare_.erase(largest);
  }
}

void TBodyQueue::DropBefore(int index) {
  if (index > current_) {
    current_ = index;
    memoryChanged_.notify_all();  // the body now wanted may be waiting for memory
  }
  while (!pieces_.empty() && pieces_.begin()->first < current_) {
    for (TBodyPiece& piece : pieces_.begin()->second)
      Recycle(std::move(piece.buffer));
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
      Recycle(std::move(piece.buffer));
      if (!piece.last) DropBefore(index + 1);
      throw;
    }
    lock.lock();
    Recycle(std::move(piece.buffer));
    if (piece.last) pieces_.erase(index);
    if (piece.error) std::rethrow_exception(piece.error);
    if (piece.last) return;
  }
}

size_t TBodyQueue::PeakHeld() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

}  // namespace kx

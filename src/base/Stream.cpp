// The stream contract and its direct implementations.
#include "base/Stream.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/KxError.h"
#include "base/Text.h"

namespace kx {

// The base ignores a new size; streams that can resize override it.
void TStream::SetSize(int64_t) {}

// Measures by seeking to the end and back, so the position is unchanged afterwards; this relies on
// Seek returning the new position.
int64_t TStream::Size() {
  const int64_t position = Seek(0, kFromCurrent);
  const int64_t size = Seek(0, kFromEnd);
  Seek(position, kFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A zero count never calls Read, so an empty transfer succeeds without touching the stream.
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int64_t CopyBytes(TStream& source, TStream& destination, int64_t count, int32_t pieceSize) {
  if (count == 0) return 0;
  // A negative count means "until the end", so the buffer is a full piece; otherwise it need be no
  // larger than count, e.g. copying 100 bytes with 61440-byte pieces allocates 100.
  const int64_t bufferSize = count < 0 ? pieceSize : std::min<int64_t>(count, pieceSize);
  // Left uninitialized, since Read fills every byte before it is used.
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(bufferSize));
  int64_t done = 0;
  while (count < 0 || done < count) {
    const auto piece =
        static_cast<int32_t>(count < 0 ? bufferSize : std::min(count - done, bufferSize));
    const int32_t got = source.Read(buffer.get(), piece);
    // Exact copies demand every piece in full; open-ended ones stop at the first read of 0 or
    // less.
    if (count >= 0 && got != piece) throw EStreamError("Stream read error");
    if (got <= 0) break;
    // WriteBuffer raises on a short write, so done counts only bytes that reached destination.
    destination.WriteBuffer(buffer.get(), got);
    done += got;
  }
  return done;
}

namespace {

// Reading and seeking over bytes held in memory, shared by the two memory streams.
int32_t ReadFromMemory(const char* data, size_t size, int64_t& position, void* buffer,
                       int32_t count) {
  // Negative once the position has been seeked past the end; such reads return 0.
  const int64_t available = static_cast<int64_t>(size) - position;
  if (count <= 0 || available <= 0) return 0;
  const auto n = static_cast<int32_t>(std::min<int64_t>(count, available));
  std::memcpy(buffer, data + position, static_cast<size_t>(n));
  position += n;
  return n;
}

int64_t SeekInMemory(size_t size, int64_t& position, int64_t offset, int origin) {
  switch (origin) {
    case kFromBeginning:
      position = offset;
      break;
    case kFromCurrent:
      position += offset;
      break;
    case kFromEnd:
      position = static_cast<int64_t>(size) + offset;
      break;
    default:
      break;
  }
  // Positions below 0 are clamped to 0. Positions past the end are kept: reads there return 0 and
  // writes extend the data. An unknown origin leaves the position as it was.
  if (position < 0) position = 0;
  return position;
}

}  // namespace

// --- TMemoryStream

void TMemoryStream::SetSize(int64_t size) {
  // Negative sizes become 0, and growth fills with zero bytes. The position is pulled back when it
  // lies beyond the new end.
  data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  position_ = std::min<int64_t>(position_, static_cast<int64_t>(data_.size()));
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  return ReadFromMemory(data_.data(), data_.size(), position_, buffer, count);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto end = static_cast<size_t>(position_) + static_cast<size_t>(count);
  // Writing past the end grows the string first; a gap left by seeking beyond the end is filled
  // with zero bytes by resize.
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = static_cast<int64_t>(end);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, int origin) {
  return SeekInMemory(data_.size(), position_, offset, origin);
}

std::optional<std::span<const uint8_t>> TMemoryStream::MemoryView() const {
  // Points into data_, so the view holds only until a write, SetSize or Clear changes the string.
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data_.data()), data_.size());
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFrom(TStream& source, int64_t count) {
  // Only counts from 0 to 2,147,483,647 are taken; a negative one, which CopyBytes would treat as
  // "until the end", raises here.
  if (count < 0 || count > 0x7FFFFFFF) throw EStreamError("Stream read error");
  Clear();
  // Reserving up front lets the piecewise writes append without reallocating.
  data_.reserve(static_cast<size_t>(count));
  CopyBytes(source, *this, count, kCopyBufferSize);
  // CopyBytes left the position after the written bytes; reading restarts at the beginning.
  position_ = 0;
}

// --- TReadOnlyMemoryStream

int32_t TReadOnlyMemoryStream::Read(void* buffer, int32_t count) {
  return ReadFromMemory(reinterpret_cast<const char*>(bytes_.data()), bytes_.size(), position_,
                        buffer, count);
}

int32_t TReadOnlyMemoryStream::Write(const void*, int32_t) {
  // Every write raises, but WriteBuffer with a count of 0 never gets here.
  throw EStreamError("Can't write to a read-only resource stream");
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, int origin) {
  return SeekInMemory(bytes_.size(), position_, offset, origin);
}

}  // namespace kx

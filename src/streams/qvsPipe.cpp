// The FIFO buffer, the XOR scrambler, the window stream and the filter pipeline.
#include "streams/qvsPipe.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/KxError.h"
#include "base/LittleEndian.h"

namespace kx {

namespace {

constexpr const char* kStreamReadError = "Stream read error";
constexpr const char* kInvalidHeader = "Invalid piped file header";

}  // namespace

// --- TFIFOBuffer

TFIFOBuffer::TFIFOBuffer(int32_t minSize, uint32_t flags, int32_t maxSize)
    : recycle_((flags & kRecycle) != 0), free_((flags & kFreeConsumed) != 0) {
  minSize_ = (minSize >= 1 && minSize <= kLargestSegment && maxSize >= minSize) ? minSize : 255;
  maxSize_ = (maxSize >= 1 && maxSize <= kLargestSegment && maxSize >= minSize) ? maxSize : 65535;
  if ((flags & kFixedSize) != 0) maxSize_ = minSize_;
}

void TFIFOBuffer::Allocate(int32_t need) {
  const int32_t size = need < minSize_ ? minSize_ : std::min(need, maxSize_);
  segments_.push_back({size, std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size))});
  capacity_ += size;
  ++allocations_;
}

TFIFOBuffer::Location TFIFOBuffer::Locate(int32_t distance) const {
  const int64_t target = static_cast<int64_t>(readOffset_) + distance;
  int64_t start = 0;
  for (size_t i = 0; i < segments_.size(); ++i) {
    const int64_t end = start + segments_[i].size;
    if (end > target) return {i, static_cast<int32_t>(target - start)};
    start = end;
  }
  return {segments_.size(), 0};
}

void TFIFOBuffer::Write(const void* buffer, int32_t count) {
  if (count <= 0) return;
  if (count > std::numeric_limits<int32_t>::max() - capacity_)
    throw Exception("FIFO buffer too large");
  while (FreeSpace() < count)
    Allocate(count - FreeSpace());
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t left = count;
  while (left > 0) {
    if (segments_.empty()) Allocate(minSize_);
    Location at = Locate(stored_);
    if (at.segment == segments_.size()) Allocate(minSize_);
    Segment& segment = segments_[at.segment];
    const int32_t piece = std::min(segment.size - at.offset, left);
    std::memcpy(segment.data.get() + at.offset, in, static_cast<size_t>(piece));
    in += piece;
    left -= piece;
    stored_ += piece;
  }
}

void TFIFOBuffer::Read(void* buffer, int32_t count) {
  if (count <= 0) return;
  if (stored_ < count) throw Exception("Read beyond end of FIFO buffer");
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t left = count;
  while (left > 0) {
    const Location at = Locate(0);
    const Segment& segment = segments_[at.segment];
    const int32_t piece = std::min(segment.size - at.offset, left);
    std::memcpy(out, segment.data.get() + at.offset, static_cast<size_t>(piece));
    out += piece;
    left -= piece;
    stored_ -= piece;
    readOffset_ += piece;
  }
  if (recycle_) {
    if (stored_ == 0 && !segments_.empty()) readOffset_ = 0;
    while (!segments_.empty() && readOffset_ >= segments_.front().size) {
      readOffset_ = std::max(readOffset_ - segments_.front().size, 0);
      std::rotate(segments_.begin(), segments_.begin() + 1, segments_.end());
    }
  } else if (free_) {
    while (!segments_.empty() && (readOffset_ >= segments_.front().size || stored_ == 0)) {
      readOffset_ = std::max(readOffset_ - segments_.front().size, 0);
      capacity_ -= segments_.front().size;
      segments_.erase(segments_.begin());
    }
  }
}

void TFIFOBuffer::Clear() {
  segments_.clear();
  capacity_ = stored_ = readOffset_ = 0;
}

// --- TXORScrambler

void TXORScrambler::Scramble(void* buffer, int32_t count) {
  if (count <= 0) return;
  auto* p = static_cast<uint8_t*>(buffer);
  const int32_t whole = count / 4 * 4;
  for (int32_t i = 0; i < whole; ++i)
    p[i] ^= kKey[i & 3];
  // The byte right after the last whole word stays as it is.
  for (int32_t i = whole + 1; i < count; ++i)
    p[i] ^= kKey[0];
}

// --- TConnectedStream

TConnectedStream::TConnectedStream(TStream& stream, int64_t origin)
    : origin_(origin), stream_(stream) {
  SetPosition(0);
}

int64_t TConnectedStream::Seek(int64_t offset, int origin) {
  switch (origin) {
    case kFromBeginning:
      SetPosition(offset);
      break;
    case kFromCurrent:
      SetPosition(offset + GetPosition());
      break;
    case kFromEnd:
      SetPosition(offset + GetSize());
      break;
    default:
      break;
  }
  return GetPosition();
}

void CopyStreamRange(TStream& source, TStream& destination, int64_t sourcePosition,
                     int64_t destinationPosition, int64_t count) {
  if (sourcePosition != -1) source.SetPosition(sourcePosition);
  if (destinationPosition != -1) destination.SetPosition(destinationPosition);
  if (count == -1) count = source.Size() - source.Position();
  if (count <= 0) return;
  CopyBytes(source, destination, count, kPipePieceSize);
}

// --- TDataFilter

void TDataFilter::Grow(int32_t& field, int64_t count) {
  const int64_t total = static_cast<int64_t>(field) + count;
  if (total > std::numeric_limits<int32_t>::max()) throw Exception("Stored file too large");
  field = static_cast<int32_t>(total);
}

int32_t TDataFilter::Read(void* buffer, int32_t count) {
  const int32_t got = next_ ? next_->Read(buffer, count) : 0;
  bytesRead_ += got;
  return got;
}

int32_t TDataFilter::Write(const void* buffer, int32_t count) {
  if (!next_) return 0;
  Grow(header_.dataSize, count);
  Grow(header_.storedSize, count);
  const int32_t written = next_->Write(buffer, count);
  bytesPassed_ += written;
  return written;
}

int64_t TDataFilter::Seek(int64_t, int) {
  throw EStreamError("Invalid stream operation");
}

void TDataFilter::Open(uint8_t mode) {
  mode_ = mode;
  open_ = true;
  if (Reading() && readHeader_) readHeader_(*this, header_);
  if (next_) next_->Open(mode);
}

void TDataFilter::Close() {
  if (open_ && !Reading()) {
    Flush();
    if (next_) next_->Close();
    if (writeHeader_) writeHeader_(*this, header_);
  }
  open_ = false;
}

void TDataFilter::Flush() {
  if (next_) next_->Flush();
}

void TDataFilter::SetCallbacks(HeaderCallback readHeader, HeaderCallback writeHeader) {
  readHeader_ = std::move(readHeader);
  writeHeader_ = std::move(writeHeader);
}

// --- TSourceFilter

int32_t TSourceFilter::Read(void* buffer, int32_t count) {
  const int64_t left = static_cast<int64_t>(header_.storedSize) - bytesRead_;
  const auto n = static_cast<int32_t>(std::clamp<int64_t>(count, 0, std::max<int64_t>(left, 0)));
  const int32_t got = n > 0 ? storage_.Read(buffer, n) : 0;
  bytesRead_ += got;
  return got;
}

int32_t TSourceFilter::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  Grow(header_.dataSize, count);
  storage_.WriteBuffer(buffer, count);
  Grow(header_.storedSize, count);
  bytesPassed_ += count;
  return count;
}

// --- TPipeline

TPipeline::TPipeline(TStream& stream, uint8_t flags) : flags_(flags), stream_(stream) {
  auto source = std::make_unique<TSourceFilter>(stream);
  source_ = source.get();
  top_ = std::move(source);
  Adopt(*source_);
}

TPipeline::~TPipeline() {
  if (open_) {
    try {
      Close();
    } catch (...) {
      // Destruction cannot report; writers close explicitly.
    }
  }
}

void TPipeline::Adopt(TDataFilter& filter) {
  filter.SetCallbacks([this](TDataFilter& f, TFilterHeader& h) { ReadFilterHeader(f, h); },
                      [this](TDataFilter& f, TFilterHeader& h) { WriteFilterHeader(f, h); });
  filters_.push_back(&filter);
  dataOffset_ = HeaderOffset(static_cast<int>(filters_.size()) - 1);
}

int32_t TPipeline::HeaderOffset(int i) const {
  int32_t offset = headerBase_;
  const int last = std::min(i, static_cast<int>(filters_.size()) - 1);
  for (int k = 0; k <= last; ++k)
    offset += kFilterHeaderSize;
  return offset;
}

int TPipeline::IndexOf(const TDataFilter& filter) const {
  for (size_t i = 0; i < filters_.size(); ++i)
    if (filters_[i] == &filter) return static_cast<int>(i);
  return -1;
}

void TPipeline::ReadFilterHeader(TDataFilter& filter, TFilterHeader& header) {
  const int k = IndexOf(filter);
  if (k < 0) return;
  const int64_t position = stream_.Position();
  stream_.SetPosition(HeaderOffset(k - 1));
  uint8_t bytes[kFilterHeaderSize];
  stream_.ReadBuffer(bytes, kFilterHeaderSize);
  stream_.SetPosition(position);
  header.dataSize = LoadI32(bytes);
  header.storedSize = LoadI32(bytes + 4);
  if (header.dataSize < 0 || header.storedSize < 0) throw EStreamError(kInvalidHeader);
}

void TPipeline::WriteFilterHeader(TDataFilter& filter, TFilterHeader& header) {
  const int k = IndexOf(filter);
  if (k < 0) return;
  const int64_t position = stream_.Position();
  stream_.SetPosition(HeaderOffset(k - 1));
  uint8_t bytes[kFilterHeaderSize];
  StoreU32(bytes, static_cast<uint32_t>(header.dataSize));
  StoreU32(bytes + 4, static_cast<uint32_t>(header.storedSize));
  stream_.WriteBuffer(bytes, kFilterHeaderSize);
  stream_.SetPosition(position);
}

void TPipeline::Open(uint8_t mode) {
  mode_ = mode;
  if ((mode & TDataFilter::kModeRead) == 0) {
    std::string empty(static_cast<size_t>(dataOffset_), '\0');
    StoreU16(empty.data(), kPipeMagic);
    stream_.SetPosition(0);
    stream_.WriteString(empty);
  }
  open_ = true;
  top_->Open(mode);
  stream_.SetPosition(dataOffset_);
}

void TPipeline::Close() {
  open_ = false;
  top_->Close();
}

void TPipeline::ExtractTo(TStream& destination) {
  stream_.SetPosition(dataOffset_);
  const int32_t total = top_->DataSize();
  if (total < 0) throw EStreamError(kInvalidHeader);
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(total, kPipePieceSize)));
  for (int32_t done = 0; done < total;) {
    const int32_t piece = std::min(total - done, kPipePieceSize);
    if (top_->Read(buffer.data(), piece) != piece) throw EStreamError(kStreamReadError);
    destination.WriteBuffer(buffer.data(), piece);
    done += piece;
  }
}

void TPipeline::WriteFrom(TStream& source) {
  std::vector<uint8_t> buffer(kPipePieceSize);
  for (;;) {
    int32_t filled = 0;
    while (filled < kPipePieceSize) {
      const int32_t got = source.Read(buffer.data() + filled, kPipePieceSize - filled);
      if (got <= 0) break;
      filled += got;
    }
    if (filled == 0) break;
    top_->Write(buffer.data(), filled);
    if (filled < kPipePieceSize) break;
  }
}

}  // namespace kx

// The FIFO buffer, the XOR scrambler, the window stream on a region of another stream, and the
// filter pipeline of piped files: the filter base class, the source filter and TPipeline.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Stream.h"

namespace kx {

// --- piped-file layout: magic, then one 8-byte header per filter (source filter first), data.
inline constexpr uint16_t kPipeMagic = 0x7777;  // "ww"
inline constexpr int32_t kPipeHeaderBase = 2;
inline constexpr int32_t kFilterHeaderSize = 8;
// Bulk transfers between filters and between a pipeline and its caller use pieces of this size.
inline constexpr int32_t kPipePieceSize = 32764;

// A queue of bytes in a list of heap segments.
class TFIFOBuffer {
 public:
  enum Flags : uint32_t { kRecycle = 1, kFixedSize = 2, kFreeConsumed = 4 };
  static constexpr int32_t kLargestSegment = 0x40000;

  // Segment sizes: minSize when 1 .. 262,144 and maxSize >= minSize, else 255; maxSize when
  // 1 .. 262,144 and >= minSize, else 65,535; kFixedSize makes the maximum the minimum.
  TFIFOBuffer(int32_t minSize, uint32_t flags, int32_t maxSize);

  void Write(const void* buffer, int32_t count);
  // Raises "Read beyond end of FIFO buffer" (consuming nothing) when fewer bytes are stored.
  void Read(void* buffer, int32_t count);
  void Clear();

  int32_t Count() const { return stored_; }
  int32_t Capacity() const { return capacity_; }
  int32_t MinSegment() const { return minSize_; }
  int32_t MaxSegment() const { return maxSize_; }
  size_t SegmentCount() const { return segments_.size(); }
  size_t SegmentSize(size_t i) const { return static_cast<size_t>(segments_[i].size); }
  // Segments allocated since construction (to observe recycling).
  int64_t Allocations() const { return allocations_; }

 private:
  struct Segment {
    int32_t size;
    std::unique_ptr<uint8_t[]> data;
  };
  struct Location {
    size_t segment;  // == segments_.size() when past the end of all segments
    int32_t offset;
  };
  void Allocate(int32_t need);
  Location Locate(int32_t distance) const;
  int32_t FreeSpace() const { return capacity_ - readOffset_ - stored_; }

  std::vector<Segment> segments_;
  bool recycle_;
  bool free_;
  int32_t minSize_;
  int32_t maxSize_;
  int32_t capacity_ = 0;
  int32_t stored_ = 0;
  int32_t readOffset_ = 0;
  int64_t allocations_ = 0;
};

// Scramblers work in place; scrambling twice restores the input.
class TScrambler {
 public:
  virtual ~TScrambler() = default;
  virtual void Scramble(void*, int32_t) {}
  virtual void Unscramble(void*, int32_t) {}
};

// XOR with the fixed key 33 36 29 27 word by word; after the last whole word the first byte is
// left and the rest XORed with the first key byte. Each call starts the pattern afresh.
class TXORScrambler : public TScrambler {
 public:
  static constexpr uint8_t kKey[4] = {0x33, 0x36, 0x29, 0x27};
  void Scramble(void* buffer, int32_t count) override;
  void Unscramble(void* buffer, int32_t count) override { Scramble(buffer, count); }
};

// A window on another stream that starts at a fixed origin (the underlying stream is borrowed).
// Construction moves the underlying stream to the origin.
class TConnectedStream : public TStream {
 public:
  TConnectedStream(TStream& stream, int64_t origin);

  int32_t Read(void* buffer, int32_t count) override { return stream_.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override { return stream_.Write(buffer, count); }
  // Origins 0, 1, 2 relative to the window; any other origin changes nothing.
  int64_t Seek(int64_t offset, int origin) override;
  int64_t GetSize() { return stream_.Size() - origin_; }
  int64_t GetPosition() { return stream_.Position() - origin_; }
  void SetPosition(int64_t position) { stream_.SetPosition(position + origin_); }

 private:
  int64_t origin_;
  TStream& stream_;
};

// Copies count bytes (-1: up to the source's end) in pieces of at most 32,764 bytes; a position of
// -1 leaves that stream where it is. Exact: a short read or write raises "Stream read error" or
// "Stream write error".
void CopyStreamRange(TStream& source, TStream& destination, int64_t sourcePosition,
                     int64_t destinationPosition, int64_t count);

// The 8 header bytes each filter keeps in front of a piped file's data.
struct TFilterHeader {
  int32_t dataSize = 0;
  int32_t storedSize = 0;
};

// A stream filter in a chain: reads come from and writes go to the next filter (towards the
// storage), which this filter owns. Open and Close run down the chain; when writing, Close
// flushes and stores each filter's header through the pipeline's callback.
class TDataFilter : public TStream {
 public:
  using HeaderCallback = std::function<void(TDataFilter&, TFilterHeader&)>;
  static constexpr uint8_t kModeRead = 1;

  explicit TDataFilter(std::unique_ptr<TDataFilter> next) : next_(std::move(next)) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;  // raises but in the source filter

  virtual int32_t DataSize() const { return header_.dataSize; }
  virtual int32_t StoredSize() const { return header_.storedSize; }
  virtual void Open(uint8_t mode);
  virtual void Close();
  virtual void Flush();

  void SetCallbacks(HeaderCallback readHeader, HeaderCallback writeHeader);
  TFilterHeader& Header() { return header_; }
  TDataFilter* Next() const { return next_.get(); }
  bool IsOpen() const { return open_; }
  int64_t BytesRead() const { return bytesRead_; }
  int64_t BytesPassedOn() const { return bytesPassed_; }

 protected:
  bool Reading() const { return (mode_ & kModeRead) != 0; }
  // Adds count to a header field; a total past 2 GiB raises.
  static void Grow(int32_t& field, int64_t count);

  uint8_t mode_ = 0;
  uint16_t headerSize_ = kFilterHeaderSize;
  bool open_ = false;
  TFilterHeader header_;
  HeaderCallback readHeader_;
  HeaderCallback writeHeader_;
  std::unique_ptr<TDataFilter> next_;
  int64_t bytesRead_ = 0;
  int64_t bytesPassed_ = 0;
};

// Filter 0: reads and writes the piped file's bytes on the storage stream (borrowed). Reads stop
// at the header's stored size.
class TSourceFilter : public TDataFilter {
 public:
  explicit TSourceFilter(TStream& storage) : TDataFilter(nullptr), storage_(storage) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override { return storage_.Seek(offset, origin); }

 private:
  TStream& storage_;
};

// A stack of filters over one piped file's stream (borrowed, positioned so that the piped file
// starts at 0). Filter k's header lies at HeaderOffset(k - 1); the data follows the last header.
class TPipeline {
 public:
  TPipeline(TStream& stream, uint8_t flags);
  ~TPipeline();
  TPipeline(const TPipeline&) = delete;
  TPipeline& operator=(const TPipeline&) = delete;

  // Creates a filter of class Filter over the current top filter and makes it the top.
  template <class Filter>
  Filter& AddFilter() {
    auto filter = std::make_unique<Filter>(std::move(top_));
    Filter& added = *filter;
    top_ = std::move(filter);
    Adopt(added);
    return added;
  }
  template <class Filter>
  Filter& AddProtectedFilter(const std::string& password) {
    Filter& added = AddFilter<Filter>();
    added.SetPassword(password);
    return added;
  }

  // 2 + the header sizes of filters 0 .. min(i, count - 1); -1 gives 2.
  int32_t HeaderOffset(int i) const;
  int32_t DataOffset() const { return dataOffset_; }
  size_t FilterCount() const { return filters_.size(); }
  TDataFilter& Filter(size_t i) const { return *filters_[i]; }
  TDataFilter& Top() const { return *top_; }

  // Opens the chain (mode bit 0: reading). Writing first lays down the magic and empty headers.
  void Open(uint8_t mode);
  void Close();
  bool IsOpen() const { return open_; }
  int32_t DataSize() const { return top_->DataSize(); }
  uint8_t Flags() const { return flags_; }
  uint8_t Mode() const { return mode_; }

  // Writes exactly DataSize bytes of content to destination; a piped file that yields fewer
  // raises "Stream read error".
  void ExtractTo(TStream& destination);
  // Writes everything from source through the top filter, in the same pieces ExtractTo reads.
  void WriteFrom(TStream& source);

 private:
  void Adopt(TDataFilter& filter);
  void ReadFilterHeader(TDataFilter& filter, TFilterHeader& header);
  void WriteFilterHeader(TDataFilter& filter, TFilterHeader& header);
  int IndexOf(const TDataFilter& filter) const;

  uint8_t mode_ = 0;
  uint8_t flags_;
  uint16_t headerBase_ = kPipeHeaderBase;
  bool open_ = false;
  TStream& stream_;
  std::vector<TDataFilter*> filters_;  // index 0 the source filter; owned through top_
  TSourceFilter* source_ = nullptr;
  std::unique_ptr<TDataFilter> top_;
  int32_t dataOffset_ = kPipeHeaderBase;
};

}  // namespace kx

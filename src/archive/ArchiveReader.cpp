// The archive reader and the body chain.
#include "archive/ArchiveReader.h"

#include <algorithm>
#include <cstring>

#include "archive/ArchiveError.h"
#include "archive/FieldReader.h"
#include "base/Stream.h"
#include "base/Text.h"
#include "streams/Inflate.h"
#include "streams/StreamWindow.h"
#include "streams/Unpack.h"
#include "streams/ZLibStreams.h"
#include "streams/qvBlowFish.h"

namespace kx {

namespace {

// Bodies whose decoded or stored size is larger go through the streaming path in pieces, so that
// no single buffer grows without bound.
constexpr uint64_t kWholeBodyLimit = 256u << 20;

// A window over the body's place in the archive with the adapters of the body chain on top.
class TBodyStream : public TStream {
 public:
  TBodyStream(TStream& archive, int64_t offset, const TFileInfo& info, const std::string& password)
      : window_(archive, offset, info.StoredSize),
        chain_(window_, password, TBodyFormat{info.Packed, info.EncryptedLength}, info.FileSize) {}

  int32_t Read(void* buffer, int32_t count) override { return chain_.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override { return chain_.Write(buffer, count); }
  int64_t Seek(int64_t offset, int origin) override { return chain_.Seek(offset, origin); }

 private:
  TStreamWindow window_;
  TBodyChain chain_;
};

// The cipher of this thread keyed by password; the key schedule is costly, so it is kept for the
// next body and only reset.
TBlowfish& KeyedCipher(const std::string& password) {
  thread_local std::string key;
  thread_local std::unique_ptr<TBlowfish> cipher;
  if (!cipher || key != password) {
    cipher = std::make_unique<TBlowfish>(password);
    key = password;
  }
  return *cipher;
}

std::string Problem(const std::exception& error) {
  // zlib's own text says nothing to a reader.
  if (std::strcmp(error.what(), "error") == 0) return "corrupt compressed data";
  if (std::strcmp(error.what(), "Stream read error") == 0) return "the body is cut short";
  return error.what();
}

}  // namespace

TBodyBuffer TBodySink::Allocate(size_t bytes, size_t) {
  return TBodyBuffer(bytes);
}

void TBodySink::Recycle(TBodyBuffer&& buffer) {
  buffer = TBodyBuffer();
}

TArchiveReader::TArchiveReader(TStream& stream, TKXHeader& header)
    : stream_(stream), header_(header) {
  header_.Load(stream_);
  TFieldReader fields(stream_);
  std::string text = fields.Text("message table");
  if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  messages_.SetText(text);
  size_ = stream_.Size();
  offsets_.reserve(static_cast<size_t>(FileCount()) + 1);
  int64_t offset = stream_.Position();
  for (const auto& info : header_.Files) {
    offsets_.push_back(offset);
    offset += info->StoredSize;
  }
  offsets_.push_back(offset);
  memory_ = stream_.MemoryView();
}

TArchiveReader::~TArchiveReader() = default;

int64_t TArchiveReader::BodyOffset(int index) const {
  header_.File(index);  // the list-index error for a file the table does not have
  return offsets_[static_cast<size_t>(index)];
}

void TArchiveReader::CheckBodyPlace(int index) const {
  const int64_t offset = BodyOffset(index);
  const uint32_t stored = header_.File(index).StoredSize;
  if (offset + stored > size_) {
    throw EArchiveFormat(
        "body", index, offset,
        Format("the archive ends inside this body (%lld of %u bytes present)",
               static_cast<long long>(std::max<int64_t>(size_ - offset, 0)), stored));
  }
}

std::unique_ptr<TStream> TArchiveReader::OpenBody(int index, const std::string& password) const {
  return std::make_unique<TBodyStream>(stream_, BodyOffset(index), header_.File(index), password);
}

std::exception_ptr TArchiveReader::BodyError(int index, const std::exception& error) const {
  if (dynamic_cast<const EArchiveFormat*>(&error) != nullptr) return std::current_exception();
  return std::make_exception_ptr(
      EArchiveFormat("body", index, offsets_[static_cast<size_t>(index)], Problem(error)));
}

void TArchiveReader::DecodeBody(int index, const std::string& password, TBodySink& sink) const {
  header_.File(index);
  if (!DecodeWhole(index, password, sink)) DecodeStreaming(index, password, sink);
}

bool TArchiveReader::DecodeWhole(int index, const std::string& password, TBodySink& sink) const {
  const TFileInfo& info = header_.File(index);
  const int64_t offset = offsets_[static_cast<size_t>(index)];
  if (offset + info.StoredSize > size_) return false;  // the streaming path reports it
  const bool encrypted = !password.empty();
  const uint64_t plainLength = encrypted ? info.EncryptedLength : info.StoredSize;
  // The decrypting stream reads whole blocks and fails on a body shorter than that.
  const uint64_t cipherLength = (plainLength + 7) / 8 * 8;
  if (encrypted && cipherLength > info.StoredSize) return false;

  if (!info.Packed && !encrypted) {
    if (!memory_) return false;
    TBodyPiece piece;
    piece.index = index;
    piece.bytes = memory_->subspan(static_cast<size_t>(offset), info.StoredSize);
    sink.Piece(std::move(piece));
    return true;
  }

  // A recorded size beyond what the stored bytes can inflate to cannot be reached anyway.
  const uint64_t capacity =
      info.Packed ? std::min<uint64_t>(info.FileSize, MaxInflatedSize(plainLength)) : 0;
  const uint64_t copied = encrypted || !memory_ ? info.StoredSize : 0;
  if (capacity > kWholeBodyLimit || copied > kWholeBodyLimit) return false;

  TBodyBuffer stored;
  std::span<const uint8_t> plain;
  if (copied != 0) {
    stored = sink.Allocate(static_cast<size_t>(copied), static_cast<size_t>(capacity));
    if (memory_) {
      std::memcpy(stored.Data(), memory_->data() + offset, static_cast<size_t>(copied));
    } else {
      TStreamWindow window(stream_, offset, info.StoredSize);
      if (window.Read(stored.Data(), static_cast<int32_t>(copied)) !=
          static_cast<int32_t>(copied)) {
        sink.Recycle(std::move(stored));
        return false;
      }
    }
    if (encrypted) {
      KeyedCipher(password).CryptFromStart(stored.Data(), static_cast<int32_t>(cipherLength),
                                           kDecrypt);
    }
    plain = std::span<const uint8_t>(stored.Data(), static_cast<size_t>(plainLength));
  } else {
    plain = memory_->subspan(static_cast<size_t>(offset), static_cast<size_t>(plainLength));
  }

  TBodyPiece piece;
  piece.index = index;
  if (!info.Packed) {
    piece.bytes = plain;
    piece.buffer = std::move(stored);
    sink.Piece(std::move(piece));
    return true;
  }
  TBodyBuffer out = sink.Allocate(static_cast<size_t>(capacity));
  const std::optional<size_t> produced =
      InflateWhole(plain, std::span<uint8_t>(out.Data(), static_cast<size_t>(capacity)));
  if (stored) sink.Recycle(std::move(stored));
  if (!produced) {
    sink.Recycle(std::move(out));
    return false;
  }
  piece.bytes = std::span<const uint8_t>(out.Data(), *produced);
  piece.buffer = std::move(out);
  sink.Piece(std::move(piece));
  return true;
}

void TArchiveReader::DecodeStreaming(int index, const std::string& password,
                                     TBodySink& sink) const {
  std::unique_ptr<TStream> body;
  std::exception_ptr error;
  try {
    CheckBodyPlace(index);
    body = OpenBody(index, password);
  } catch (const std::exception& e) {
    error = BodyError(index, e);
  }
  for (;;) {
    TBodyPiece piece;
    piece.index = index;
    if (error) {
      piece.error = error;
      sink.Piece(std::move(piece));
      return;
    }
    piece.buffer = sink.Allocate(kPieceSize);
    size_t filled = 0;
    bool ended = false;
    try {
      while (filled < kPieceSize) {
        const auto step =
            static_cast<int32_t>(std::min<size_t>(kCopyBufferSize, kPieceSize - filled));
        const int32_t got = body->Read(piece.buffer.Data() + filled, step);
        if (got <= 0) {
          ended = true;
          break;
        }
        filled += static_cast<size_t>(got);
      }
    } catch (const std::exception& e) {
      piece.error = BodyError(index, e);
    }
    piece.bytes = std::span<const uint8_t>(piece.buffer.Data(), filled);
    piece.last = ended || piece.error != nullptr;
    const bool last = piece.last;
    sink.Piece(std::move(piece));
    if (last) return;
  }
}

}  // namespace kx

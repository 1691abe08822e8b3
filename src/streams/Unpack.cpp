// CopyStream and UnpackStream: the stack of adapters that turns one stored body back into a file.
#include "streams/Unpack.h"

#include <algorithm>
#include <memory>

#include "base/KxError.h"
#include "base/Text.h"
#include "streams/ZLibStreams.h"
#include "streams/qvStream.h"

namespace kx {

namespace {

constexpr const char* kStreamReadError = "Stream read error";

}  // namespace

int64_t CopyStream(TStream& source, TStream& destination) {
  return CopyBytes(source, destination, -1, kCopyBufferSize);
}

TBodyChain::TBodyChain(TStream& source, const std::string& password, const TBodyFormat& body,
                       int64_t unpackedLimit)
    : top_(&source), limit_(body.packed ? unpackedLimit : -1) {
  if (!password.empty()) {
    if (body.encryptedLength > 0x7FFFFFFFu) throw EStreamError(kStreamReadError);
    decryptor_ = std::make_unique<TDeCryptStream>(std::make_unique<TBlowfish>(password), source,
                                                  static_cast<int32_t>(body.encryptedLength));
    top_ = decryptor_.get();
  }
  if (body.packed) {
    decompressor_ = std::make_unique<TDecompressionStream>(*top_);
    top_ = decompressor_.get();
  }
}

TBodyChain::~TBodyChain() = default;

int32_t TBodyChain::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (limit_ >= 0) {
    if (delivered_ >= limit_) {
      uint8_t probe;
      if (top_->Read(&probe, 1) > 0) {
        throw ECompressionError(Format("the data unpacks to more than its recorded %lld bytes",
                                       static_cast<long long>(limit_)));
      }
      return 0;
    }
    count = static_cast<int32_t>(std::min<int64_t>(count, limit_ - delivered_));
  }
  const int32_t got = top_->Read(buffer, count);
  delivered_ += std::max(got, 0);
  return got;
}

int32_t TBodyChain::Write(const void*, int32_t) {
  throw EStreamError("Invalid stream operation");
}

int64_t TBodyChain::Seek(int64_t offset, int origin) {
  if (offset == 0 && origin == kFromCurrent) return delivered_;
  throw EStreamError("Invalid stream operation");
}

bool UnpackStream(TStream& source, TStream& destination, const std::string& password,
                  const TBodyFormat& body) {
  TBodyChain chain(source, password, body);
  CopyStream(chain, destination);
  return true;
}

}  // namespace kx

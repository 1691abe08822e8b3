// CopyStream and UnpackStream: the stack of adapters that turns one stored body back into a file.
#include "streams/Unpack.h"

#include <memory>

#include "base/KxError.h"
#include "streams/ZLibStreams.h"
#include "streams/qvStream.h"

namespace kx {

namespace {

constexpr const char* kStreamReadError = "Stream read error";

}  // namespace

int64_t CopyStream(TStream& source, TStream& destination) {
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kCopyBufferSize);
  int64_t total = 0;
  for (;;) {
    const int32_t got = source.Read(buffer.get(), kCopyBufferSize);
    if (got <= 0) break;
    destination.WriteBuffer(buffer.get(), got);  // a short write (disk full) is an error
    total += got;
  }
  return total;
}

bool UnpackStream(TStream& source, TStream& destination, const std::string& password,
                  const TBodyFormat& body) {
  std::unique_ptr<TDeCryptStream> decryptor;
  std::unique_ptr<TDecompressionStream> decompressor;
  TStream* top = &source;
  if (!password.empty()) {
    if (body.encryptedLength > 0x7FFFFFFFu) throw EStreamError(kStreamReadError);
    decryptor = std::make_unique<TDeCryptStream>(std::make_unique<TBlowfish>(password), source,
                                                 static_cast<int32_t>(body.encryptedLength));
    top = decryptor.get();
  }
  if (body.packed) {
    decompressor = std::make_unique<TDecompressionStream>(*top);
    top = decompressor.get();
  }
  CopyStream(*top, destination);
  return true;
}

}  // namespace kx

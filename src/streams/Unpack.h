// The buffered stream copy, the per-body unpack routine of the archive and the unpacking of a
// packed resource into a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Stream.h"
#include "platform/Modules.h"

namespace kx {

// Copies from source to destination in pieces of 61,440 bytes until a read returns 0; a short
// write raises "Stream write error".
// Returns the number of bytes read from the source.
int64_t CopyStream(TStream& source, TStream& destination);

// What UnpackStream needs of an archive's file record.
struct TBodyFormat {
  bool packed = false;           // the body (after decryption) is a zlib stream
  uint32_t encryptedLength = 0;  // with a password: plaintext bytes under the cipher
};

// The stack of adapters that turns one stored body back into file bytes, built in this one
// place: decryption with Blowfish CBC under password when password is not empty
// (encryptedLength bytes of plaintext), then inflation when packed. Reading it gives the file's
// bytes from the source's position; the source is borrowed. With an unpacked limit of 0 or
// more, a packed body that inflates past it is corrupt: the limit's bytes are delivered, then
// reading raises ECompressionError.
class TBodyChain : public TStream {
 public:
  TBodyChain(TStream& source, const std::string& password, const TBodyFormat& body,
             int64_t unpackedLimit = -1);
  ~TBodyChain() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;  // raises
  // Only Seek(0, kFromCurrent): the bytes delivered so far.
  int64_t Seek(int64_t offset, int origin) override;

 private:
  std::unique_ptr<TStream> decryptor_;
  std::unique_ptr<TStream> decompressor_;
  TStream* top_;
  int64_t limit_;
  int64_t delivered_ = 0;
};

// Unpacks one stored body from the source's position into destination through a TBodyChain
// (no limit). Returns true; errors raise (EZlibError, EStreamError, ...).
bool UnpackStream(TStream& source, TStream& destination, const std::string& password,
                  const TBodyFormat& body);

// The same for any file record with the fields Packed and EncryptedLength.
template <class Record>
requires requires(const Record& record) {
  record.Packed;
  record.EncryptedLength;
}
bool UnpackStream(TStream& source, TStream& destination, const std::string& password,
                  const Record& record) {
  return UnpackStream(
      source, destination, password,
      TBodyFormat{record.Packed != 0, static_cast<uint32_t>(record.EncryptedLength)});
}

// Unpacks the RCDATA resource name of module into the file (created or truncated). A missing
// resource raises "Resource %s not found". A failed unpack removes the partial file and raises.
bool ExtractResourceToFile(const os::Module& module, const std::string& resourceName,
                           const std::string& fileName, const TBodyFormat& body,
                           const std::string& password);

}  // namespace kx

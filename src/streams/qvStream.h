// The cipher stream adapters (decrypting reader, encrypting writer), the body encryption of the
// archive writer and the password check block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "streams/qvBlowFish.h"

namespace kx {

// Base of the cipher streams: a borrowed source, an owned cipher, the chunk buffer and the
// decrypted bytes already produced but not yet delivered (the carry, fewer than one block).
class TCryptStream : public TStream {
 public:
  TCryptStream(std::unique_ptr<TCryptor> cryptor, TStream* source)
      : source_(source), cryptor_(std::move(cryptor)) {}

 protected:
  TStream* source_;  // not owned; may be null
  std::unique_ptr<TCryptor> cryptor_;
  std::vector<uint8_t> buffer_;
  int32_t chunkLength_ = 0;
  int32_t totalDecrypted_ = 0;
  int32_t carryCount_ = 0;
  int32_t position_ = 0;
  uint8_t carry_[256] = {};
};

// Reads the plaintext of size bytes whose CBC ciphertext (a whole number of blocks) starts at
// the source's position. The source is consumed in whole blocks, refilled exactly as each read
// needs; a source that ends before the ciphertext does raises "Stream read error" instead of
// delivering stale bytes.
class TDeCryptStream : public TCryptStream {
 public:
  TDeCryptStream(std::unique_ptr<TCryptor> cryptor, TStream& source, int32_t size)
      : TCryptStream(std::move(cryptor), &source), size_(size < 0 ? 0 : size) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;  // not provided: raises
  // Moves the logical position only (origins 0, 1, 2); outside 0 .. size raises "Read error".
  int64_t Seek(int64_t offset, int origin) override;

  int32_t LastReadCount() const { return lastReadCount_; }

 private:
  int32_t size_;
  int32_t lastReadCount_ = 0;
};

// Writes the CBC ciphertext of everything written to it to the destination, from the cipher's
// current chaining vector. Finish pads the last partial block with zero bytes. The cipher is
// owned, the destination borrowed.
class TEnCryptStream : public TStream {
 public:
  TEnCryptStream(std::unique_ptr<TCryptor> cryptor, TStream& destination);
  ~TEnCryptStream() override;

  int32_t Read(void* buffer, int32_t count) override;  // raises
  int32_t Write(const void* buffer, int32_t count) override;
  // Only Seek(0, kFromCurrent): the plaintext bytes written so far.
  int64_t Seek(int64_t offset, int origin) override;

  // Encrypts and writes what is pending, zero-padded to a whole block; later writes raise.
  void Finish();
  int64_t PlainLength() const { return plainLength_; }
  // Bytes written to the destination (after Finish: PlainLength rounded up to whole blocks).
  int64_t StoredLength() const { return storedLength_; }

 private:
  void Flush(int32_t count);

  std::unique_ptr<TCryptor> cryptor_;
  TStream& destination_;
  std::vector<uint8_t> pending_;
  int32_t pendingCount_ = 0;
  int64_t plainLength_ = 0;
  int64_t storedLength_ = 0;
  bool finished_ = false;
};

// Encrypts a whole body for an archive: everything from source (zlib stream or file bytes) is
// written to destination under password, Blowfish CBC from a zero chaining vector, zero-padded
// to whole blocks.
struct TEncryptedBody {
  uint32_t encryptedLength = 0;  // plaintext bytes
  uint32_t storedSize = 0;       // encryptedLength rounded up to a multiple of 8
};
TEncryptedBody EncryptBody(TStream& source, TStream& destination, const std::string& password);

// The archive's password check block: password, a zero byte and zero filler up to length bytes,
// encrypted like a body under the password itself. length 0 picks the smallest multiple of 8
// that holds password and zero byte; otherwise it must be a multiple of 8 that holds them.
// An empty password gives an empty block. Raises when the password is longer than 127 bytes.
inline constexpr int32_t kMaxCheckBlockLength = 128;
std::string MakePasswordCheckBlock(const std::string& password, int32_t length = 0);
// True when decrypting block under candidate yields candidate and a zero byte (compared as
// zero-terminated strings).
bool CheckPasswordBlock(const std::string& block, const std::string& candidate);

}  // namespace kx

// The cipher stream adapters, body encryption and the password check block.
#include "streams/qvStream.h"

#include <algorithm>
#include <cstring>

#include "base/KxError.h"
#include "streams/Unpack.h"

namespace kx {

namespace {

constexpr const char* kReadError = "Read error";
constexpr const char* kStreamReadError = "Stream read error";
constexpr const char* kInvalidOperation = "Invalid stream operation";

}  // namespace

// --- TDeCryptStream

int32_t TDeCryptStream::Read(void* buffer, int32_t count) {
  count = std::clamp(count, 0, size_ - position_);
  auto* out = static_cast<uint8_t*>(buffer);
  if (count <= carryCount_) {
    std::memcpy(out, carry_, static_cast<size_t>(count));
    std::memmove(carry_, carry_ + count, static_cast<size_t>(carryCount_ - count));
    carryCount_ -= count;
  } else {
    const int32_t carried = carryCount_;
    std::memcpy(out, carry_, static_cast<size_t>(carried));
    carryCount_ = 0;
    const int32_t wanted = count - carried;
    const int32_t block = cryptor_->BlockSize();
    const int32_t chunk = (wanted + block - 1) / block * block;
    if (buffer_.size() < static_cast<size_t>(chunk)) {
      buffer_.clear();
      buffer_.shrink_to_fit();
    }
    if (buffer_.empty()) buffer_.resize(static_cast<size_t>(block + chunk));
    if (source_ != nullptr) {
      const int32_t got = source_->Read(buffer_.data(), chunk);
      // A short body would otherwise deliver the stale contents of the buffer.
      if (got != chunk) throw EStreamError(kStreamReadError);
    }
    cryptor_->Decrypt(buffer_.data(), chunk);
    chunkLength_ = chunk;
    totalDecrypted_ += chunk;
    std::memcpy(out + carried, buffer_.data(), static_cast<size_t>(wanted));
    carryCount_ = chunk - wanted;
    std::memcpy(carry_, buffer_.data() + wanted, static_cast<size_t>(carryCount_));
  }
  lastReadCount_ = count;
  position_ += count;
  return count;
}

int32_t TDeCryptStream::Write(const void*, int32_t) {
  throw EStreamError(kInvalidOperation);
}

int64_t TDeCryptStream::Seek(int64_t offset, int origin) {
  int64_t target;
  switch (origin) {
    case kFromBeginning:
      target = offset;
      break;
    case kFromCurrent:
      target = offset + position_;
      break;
    case kFromEnd:
      target = offset + size_;
      break;
    default:
      throw Exception(kReadError);
  }
  if (target < 0 || target > size_) throw Exception(kReadError);
  position_ = static_cast<int32_t>(target);
  return position_;
}

// --- TEnCryptStream

TEnCryptStream::TEnCryptStream(std::unique_ptr<TCryptor> cryptor, TStream& destination)
    : cryptor_(std::move(cryptor)), destination_(destination), pending_(kCopyBufferSize) {}

TEnCryptStream::~TEnCryptStream() = default;

int32_t TEnCryptStream::Read(void*, int32_t) {
  throw EStreamError(kInvalidOperation);
}

int64_t TEnCryptStream::Seek(int64_t offset, int origin) {
  if (offset == 0 && origin == kFromCurrent) return plainLength_;
  throw EStreamError(kInvalidOperation);
}

void TEnCryptStream::Flush(int32_t count) {
  cryptor_->Encrypt(pending_.data(), count);
  destination_.WriteBuffer(pending_.data(), count);
  storedLength_ += count;
  pendingCount_ = 0;
}

int32_t TEnCryptStream::Write(const void* buffer, int32_t count) {
  if (finished_) throw EStreamError(kInvalidOperation);
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t left = count;
  const auto capacity = static_cast<int32_t>(pending_.size());  // a whole number of blocks
  while (left > 0) {
    const int32_t piece = std::min(left, capacity - pendingCount_);
    std::memcpy(pending_.data() + pendingCount_, in, static_cast<size_t>(piece));
    pendingCount_ += piece;
    in += piece;
    left -= piece;
    if (pendingCount_ == capacity) Flush(capacity);
  }
  plainLength_ += count;
  return count;
}

void TEnCryptStream::Finish() {
  if (finished_) return;
  finished_ = true;
  if (pendingCount_ == 0) return;
  const int32_t block = cryptor_->BlockSize();
  const int32_t padded = (pendingCount_ + block - 1) / block * block;
  std::memset(pending_.data() + pendingCount_, 0, static_cast<size_t>(padded - pendingCount_));
  Flush(padded);
}

// --- archive writer helpers

TEncryptedBody EncryptBody(TStream& source, TStream& destination, const std::string& password) {
  TEnCryptStream encryptor(std::make_unique<TBlowfish>(password), destination);
  CopyStream(source, encryptor);
  encryptor.Finish();
  if (encryptor.StoredLength() > 0xFFFFFFF8LL) throw EStreamError("Stream write error");
  return {static_cast<uint32_t>(encryptor.PlainLength()),
          static_cast<uint32_t>(encryptor.StoredLength())};
}

// --- password check block

std::string MakePasswordCheckBlock(const std::string& password, int32_t length) {
  if (password.empty()) return {};
  const auto needed = static_cast<int64_t>(password.size()) + 1;
  if (needed > kMaxCheckBlockLength) throw Exception("Password too long (at most 127 characters)");
  if (length == 0) length = static_cast<int32_t>((needed + 7) / 8 * 8);
  if (length % 8 != 0 || length < needed || length > kMaxCheckBlockLength)
    throw Exception("Invalid password check block length");
  std::string block(static_cast<size_t>(length), '\0');
  std::memcpy(block.data(), password.data(), password.size());
  EncryptWithPassword(block.data(), length, password);
  return block;
}

bool CheckPasswordBlock(const std::string& block, const std::string& candidate) {
  std::string plain = block;
  DecryptWithPassword(plain.data(), static_cast<int32_t>(plain.size()), candidate);
  const size_t end = plain.find('\0');
  if (end == std::string::npos) return false;
  return plain.compare(0, end, candidate.c_str()) == 0;
}

}  // namespace kx

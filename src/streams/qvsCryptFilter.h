// The password-protected filters: the block-cipher filter with its FIFO, and the Blowfish filter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "streams/qvBlowFish.h"
#include "streams/qvsPipe.h"

namespace kx {

class TPswProtectedFilter : public TDataFilter {
 public:
  using TDataFilter::TDataFilter;
  virtual std::string GetPassword() const { return password_; }
  virtual void SetPassword(const std::string& password) { password_ = password; }

 protected:
  std::string password_;
};

// Encrypts or decrypts in CBC mode; the chaining vector runs on across all reads (or writes) of
// one piped file. Data of any length passes through a FIFO of 32 KiB recycled segments; when
// writing, the last partial block is zero-padded (counted in the stored size only).
class TBlockCryptFilter : public TPswProtectedFilter {
 public:
  explicit TBlockCryptFilter(std::unique_ptr<TDataFilter> next);

  void Open(uint8_t mode) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  void Flush() override;
  virtual void FlushPadding();

  const TFIFOBuffer& Fifo() const { return fifo_; }

 protected:
  std::unique_ptr<TCryptor> cipher_;
  int32_t blockSize_ = 0;

 private:
  // Encrypts and writes below the whole blocks the FIFO holds, at most 32,760 bytes at a time.
  int32_t DrainBlocks();

  TFIFOBuffer fifo_;
  std::vector<uint8_t> temp_;
};

class TBlowFishFilter : public TBlockCryptFilter {
 public:
  explicit TBlowFishFilter(std::unique_ptr<TDataFilter> next);
};

}  // namespace kx

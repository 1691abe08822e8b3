// The scrambling filter: unscrambles what it reads and scrambles what it writes, piece by piece.
#pragma once

#include <memory>
#include <vector>

#include "streams/qvsPipe.h"

namespace kx {

// Without a scrambler the bytes pass unchanged. Reading unscrambles each piece as read, so data
// must be read in the pieces it was written in (the pipeline and the zip filter both use
// 32,764-byte pieces).
class TScramblerFilter : public TDataFilter {
 public:
  using TDataFilter::TDataFilter;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;

 protected:
  std::unique_ptr<TScrambler> scrambler_;

 private:
  std::vector<uint8_t> copy_;
};

class TXORScramblerFilter : public TScramblerFilter {
 public:
  explicit TXORScramblerFilter(std::unique_ptr<TDataFilter> next)
      : TScramblerFilter(std::move(next)) {
    scrambler_ = std::make_unique<TXORScrambler>();
  }
};

}  // namespace kx

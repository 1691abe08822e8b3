// The scrambling filter.
#include "streams/qvsScramblerFilter.h"

#include <cstring>

namespace kx {

int32_t TScramblerFilter::Read(void* buffer, int32_t count) {
  const int32_t got = TDataFilter::Read(buffer, count);
  if (scrambler_ && got > 0) scrambler_->Unscramble(buffer, count < got ? count : got);
  return got;
}

int32_t TScramblerFilter::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (!scrambler_) return TDataFilter::Write(buffer, count);
  copy_.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
  scrambler_->Scramble(copy_.data(), count);
  return TDataFilter::Write(copy_.data(), count);
}

}  // namespace kx

// The storage header's password check block and the banner writers put into it.
#include "streams/qvFileStgFormat.h"

#include <cstring>

#include "streams/qvBlowFish.h"

namespace kx::stg {

std::array<uint8_t, kCheckBlockSize> MakeCheckBlock(const std::string& password) {
  const std::string key = password.substr(0, kPasswordLength);
  std::array<uint8_t, kCheckBlockSize> block{};
  std::memcpy(block.data(), key.data(), key.size());
  EncryptWithPassword(block.data(), kCheckBlockSize, key);
  return block;
}

bool CheckPassword(const uint8_t* checkBlock, const std::string& password) {
  const std::string key = password.substr(0, kPasswordLength);
  uint8_t plain[kCheckBlockSize];
  std::memcpy(plain, checkBlock, kCheckBlockSize);
  DecryptWithPassword(plain, kCheckBlockSize, key);
  size_t n = 0;
  while (n < kCheckBlockSize && plain[n] != 0)
    ++n;
  return std::string(reinterpret_cast<const char*>(plain), n) == key;
}

std::string DefaultBanner(uint16_t version, uint8_t flags) {
  std::string banner = "kxsetup component storage " + std::to_string(version >> 8) + "." +
                       std::to_string(version & 0xFF) + "\r\n";
  const std::pair<uint8_t, const char*> labels[] = {{kEncrypted, "Encrypted"},
                                                    {kPacked, "Packed"},
                                                    {kScrambled, "Scrambled"},
                                                    {kAutoCompact, "AutoCompact"}};
  for (const auto& [bit, label] : labels)
    if (flags & bit) banner += std::string(label) + "\r\n";
  return banner.substr(0, kBannerCapacity);
}

}  // namespace kx::stg

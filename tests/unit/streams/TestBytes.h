// Small helpers of the stream tests: hexadecimal bytes, deterministic pseudo-random data.
#pragma once

#include <cstdint>
#include <string>

namespace kx::test {

inline std::string Hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Bytes that compress somewhat: words from a small vocabulary mixed with noise.
inline std::string SampleData(size_t size, uint32_t seed = 1) {
  static const char* words[] = {"setup ", "component ", "storage ", "\r\n", "file ", "0123 "};
  std::string out;
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    if (x % 4 == 0)
      out.push_back(static_cast<char>(x >> 24));
    else
      out += words[(x >> 8) % 6];
  }
  out.resize(size);
  return out;
}

}  // namespace kx::test

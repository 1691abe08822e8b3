// Inflating a whole zlib stream in one call, when its output fits a buffer known in advance:
// libdeflate where the build has it, zlib otherwise (the Windows stub). Streams of unknown size
// go through TDecompressionStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kx {

// Inflates the zlib stream at the start of in into out and gives the number of bytes produced.
// Bytes after the end of the zlib stream are ignored. Nothing when the output does not fit, the
// data is corrupt or cut short, or the stream is one this path leaves to the streaming inflater;
// the contents of out are then undefined. Callers that need the exact error, or the bytes before
// it, take the streaming path, which is the reference.
std::optional<size_t> InflateWhole(std::span<const uint8_t> in, std::span<uint8_t> out);

// The most bytes a zlib stream of n bytes can inflate to (each 258-byte match needs at least
// two bits); a larger recorded size can never be reached.
inline uint64_t MaxInflatedSize(uint64_t n) {
  return n * 1032 + 258;
}

}  // namespace kx

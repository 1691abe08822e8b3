// The one-call inflater: libdeflate when KX_HAVE_LIBDEFLATE, zlib's inflate with Z_FINISH
// otherwise.
#include "streams/Inflate.h"

#include <limits>
#include <memory>

#ifdef KX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace kx {

#ifdef KX_HAVE_LIBDEFLATE

namespace {

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// A zlib stream whose header declares a window below 32 KB: zlib rejects distances beyond the
// declared window, libdeflate does not, so such streams are left to zlib to judge.
bool FullWindow(std::span<const uint8_t> in) {
  return !in.empty() && (in[0] >> 4) == 7;
}

}  // namespace

std::optional<size_t> InflateWhole(std::span<const uint8_t> in, std::span<uint8_t> out) {
  // One decompressor per thread: it holds about 32 KB of tables and is reused for every call.
  thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
      libdeflate_alloc_decompressor());
  if (decompressor == nullptr || !FullWindow(in)) return std::nullopt;
  size_t consumed = 0;
  size_t produced = 0;
  if (libdeflate_zlib_decompress_ex(decompressor.get(), in.data(), in.size(), out.data(),
                                    out.size(), &consumed, &produced) != LIBDEFLATE_SUCCESS) {
    return std::nullopt;
  }
  return produced;
}

#else

std::optional<size_t> InflateWhole(std::span<const uint8_t> in, std::span<uint8_t> out) {
  constexpr size_t kMax = std::numeric_limits<uInt>::max();
  if (in.size() > kMax || out.size() > kMax) return std::nullopt;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  if (result != Z_STREAM_END) return std::nullopt;
  return produced;
}

#endif

}  // namespace kx

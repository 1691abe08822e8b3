// Fuzz target for the archive reader: the header, the file table, the extension, the message
// table and the bodies behind them, unpacked into a sink that keeps nothing.
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/kxHeader.h"
#include "base/KxError.h"
#include "base/Stream.h"
#include "streams/Unpack.h"
#include "system/qvUtils.h"

namespace {

// Keeps nothing; stops an unpack that produces far more than any test input could mean.
class Sink : public kx::TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    written_ += count;
    if (written_ > (64 << 20)) throw kx::Exception("too much output");
    return count;
  }
  int64_t Seek(int64_t, int) override { return written_; }

 private:
  int64_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::TReadOnlyMemoryStream stream(std::span<const uint8_t>(data, size));
  kx::TKXHeaderSL header;
  header.ExpandFolders = false;  // no registry or prefix behind the fuzzer
  if (!header.LoadFromStream(stream)) return 0;
  try {
    kx::ReadLengthPrefixedString(stream);
    const std::string password = header.HasOption(kx::Option::PasswordProtected) ? "pw" : "";
    for (const auto& info : header.Files) {
      if (static_cast<int64_t>(info->StoredSize) > stream.Size() - stream.Position()) break;
      kx::TMemoryStream body;
      body.LoadFrom(stream, info->StoredSize);
      Sink sink;
      try {
        kx::UnpackStream(body, sink, password, *info);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}

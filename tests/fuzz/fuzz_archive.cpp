// Fuzz target for the archive reader: the header, the file table, the extension, the message
// table and every body behind them, decoded by the setup's own reader (one-call and streaming
// paths) into a sink that keeps nothing.
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/ArchiveReader.h"
#include "base/Stream.h"

namespace {

// Counts the bytes of the pieces and keeps nothing.
class Sink : public kx::TBodySink {
 public:
  void Piece(kx::TBodyPiece&& piece) override { bytes_ += piece.bytes.size(); }

 private:
  size_t bytes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::TReadOnlyMemoryStream stream(std::span<const uint8_t>(data, size));
  kx::TKXHeaderSL header;
  try {
    const kx::TArchiveReader archive(stream, header);
    const std::string password = header.HasOption(kx::Option::PasswordProtected) ? "pw" : "";
    archive.CheckPassword(password);
    Sink sink;
    for (int i = 0; i < archive.FileCount(); ++i)
      archive.DecodeBody(i, password, sink);
  } catch (const std::exception&) {
  }
  return 0;
}

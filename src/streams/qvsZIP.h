// The zip filter: compresses a piped file's content as one zlib stream.
#pragma once

#include <memory>

#include "base/Stream.h"
#include "streams/ZLibStreams.h"
#include "streams/qvsPipe.h"

namespace kx {

// Writing collects the compressed stream in memory and passes it down on Flush (stored size =
// its length); reading loads the header's stored size of compressed bytes from below, then
// inflates. Either way the compressed bytes travel in 32,764-byte pieces.
class TZipFilter : public TDataFilter {
 public:
  using TDataFilter::TDataFilter;
  ~TZipFilter() override;

  // Writing needs a packer (MakeDefaultPacker); without one, opening for writing raises.
  void SetPacker(TPackerFactory packer) { packer_ = packer; }
  void Open(uint8_t mode) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  void Flush() override;

 private:
  void LoadCompressed();

  std::unique_ptr<TMemoryStream> memory_;
  std::unique_ptr<TCompressionStream> compressor_;
  std::unique_ptr<TDecompressionStream> decompressor_;
  TPackerFactory packer_ = nullptr;
  bool loaded_ = false;
};

}  // namespace kx

// The zip filter.
#include "streams/qvsZIP.h"

#include <algorithm>
#include <vector>

#include "base/KxError.h"

namespace kx {

TZipFilter::~TZipFilter() {
  // The zlib streams refer to the memory stream: release them first.
  compressor_.reset();
  decompressor_.reset();
}

void TZipFilter::Open(uint8_t mode) {
  compressor_.reset();
  decompressor_.reset();
  memory_ = std::make_unique<TMemoryStream>();
  loaded_ = false;
  if (mode == kModeRead) {
    decompressor_ = std::make_unique<TDecompressionStream>(*memory_);
  } else {
    if (packer_ == nullptr) throw ECompressionError("Packing is not available in this program");
    compressor_ = packer_(*memory_);
  }
  TDataFilter::Open(mode);
}

void TZipFilter::LoadCompressed() {
  loaded_ = true;
  const int32_t total = header_.storedSize;
  std::vector<uint8_t> piece(static_cast<size_t>(std::min(total, kPipePieceSize)));
  for (int32_t done = 0; done < total;) {
    const int32_t n = std::min(total - done, kPipePieceSize);
    if (TDataFilter::Read(piece.data(), n) != n) throw EStreamError("Stream read error");
    memory_->WriteBuffer(piece.data(), n);
    done += n;
  }
}

int32_t TZipFilter::Read(void* buffer, int32_t count) {
  if (!decompressor_) throw EDecompressionError("Invalid stream operation");
  if (!loaded_ && memory_->Bytes().empty()) LoadCompressed();
  return decompressor_->Read(buffer, count);
}

int32_t TZipFilter::Write(const void* buffer, int32_t count) {
  if (!compressor_) throw ECompressionError("Invalid stream operation");
  const int32_t written = compressor_->Write(buffer, count);
  Grow(header_.dataSize, count);
  return written;
}

void TZipFilter::Flush() {
  TDataFilter::Flush();
  if (compressor_ && compressor_->BytesIn() > 0) {
    compressor_->Finish();
    compressor_.reset();
  }
  if (memory_ && !memory_->Bytes().empty() && next_) {
    if (memory_->Bytes().size() > 0x7FFFFFFFu) throw Exception("Stored file too large");
    header_.storedSize = static_cast<int32_t>(memory_->Bytes().size());
    // Filters below report what they passed on, not what they took (a block cipher keeps a
    // partial block back), so their write results are not a measure of success; a failing
    // storage write raises in the source filter.
    const std::string& bytes = memory_->Bytes();
    for (int32_t done = 0; done < header_.storedSize;) {
      const int32_t n = std::min(header_.storedSize - done, kPipePieceSize);
      next_->Write(bytes.data() + done, n);
      done += n;
    }
    memory_->Clear();
  }
}

}  // namespace kx

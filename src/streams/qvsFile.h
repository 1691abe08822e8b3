// A piped file: one stored file of a storage, read or written through the pipeline of filters
// that the storage's flags select.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Stream.h"
#include "streams/ZLibStreams.h"
#include "streams/qvsPipe.h"

namespace kx {

class TqvFileStg;

// Piped-file flags.
namespace PipedFlags {
constexpr uint8_t Packed = 1;
constexpr uint8_t Encrypted = 2;
constexpr uint8_t Scrambled = 4;
}  // namespace PipedFlags

// Number of filters the flags select, source filter included, and the pipeline header length.
int32_t PipedFilterCount(uint8_t flags);
inline int32_t PipedHeaderLength(uint8_t flags) {
  return kPipeHeaderBase + kFilterHeaderSize * PipedFilterCount(flags);
}

class TZipFilter;

class TPipedFile {
 public:
  // Moves the stream to 0 and builds the pipeline: Blowfish keyed by password (Encrypted), XOR
  // scrambler (Scrambled), zip (Packed), in that order from the source filter up.
  TPipedFile(TqvFileStg* storage, const std::string& password, std::unique_ptr<TStream> stream,
             uint8_t flags);
  TPipedFile(TqvFileStg* storage, const std::string& password, TStream& stream, uint8_t flags);
  ~TPipedFile();
  TPipedFile(const TPipedFile&) = delete;
  TPipedFile& operator=(const TPipedFile&) = delete;

  void OpenRead();  // mode 1
  // Mode 14. A packed file needs the packer (MakeDefaultPacker): only writers link deflate.
  void OpenWrite(TPackerFactory packer = nullptr);
  void Close();
  bool IsOpen() const { return open_; }
  int32_t DataOffset() const { return pipeline_->DataOffset(); }
  TPipeline& Pipeline() { return *pipeline_; }
  TqvFileStg* Storage() const { return storage_; }

  // The content size (the top filter's data size) and the bytes stored after the pipeline
  // header (the source filter's stored size).
  int32_t DataSize() const { return pipeline_->DataSize(); }
  int32_t StoredSize() const { return pipeline_->Filter(0).StoredSize(); }

  void ExtractTo(TStream& destination) { pipeline_->ExtractTo(destination); }
  // Makes an existing target writable (attributes := archive), creates or truncates it and
  // extracts into it. A failed extraction removes the partial file and raises.
  void ExtractToFile(const std::string& path);
  // Writes the whole content from source (opened for writing).
  void WriteFrom(TStream& source) { pipeline_->WriteFrom(source); }

 private:
  void Build(const std::string& password, uint8_t flags);

  std::unique_ptr<TStream> owned_;
  TStream& stream_;
  std::unique_ptr<TPipeline> pipeline_;
  TZipFilter* zip_ = nullptr;  // in pipeline_ when the file is packed
  uint8_t mode_ = 0;
  bool open_ = false;
  TqvFileStg* storage_;
};

}  // namespace kx

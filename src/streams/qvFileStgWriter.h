// The storage file writer: header, piped files through the pipeline the flags select, and the
// scrambled directory, in the layout the reader (TqvFileStg) reads.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "streams/qvFileStgFormat.h"

namespace kx {

struct TStgWriteOptions {
  uint16_t version = stg::kVersion11;
  uint8_t flags = stg::kPacked;  // stg::kProtected, kEncrypted, kPacked, kScrambled, kAutoCompact
  std::string password;          // needed for kProtected and kEncrypted; 16 characters take part
  std::string banner;            // empty: stg::DefaultBanner
  std::string extra;             // version 1.1 only
  std::array<uint8_t, 16> uniqueId{};  // all zero: a random one
};

// Per-file values of a directory entry.
struct TStgFileInfo {
  int32_t id = 0;                        // 0: the next free identifier
  uint16_t attributes = stg::kAttrFile;  // add stg::kAttrDeleted for a deleted entry
  uint64_t accessTime = 0, creationTime = 0, writeTime = 0;  // FILETIME values
};

// Writes a storage to out (borrowed; seekable, positioned at the start of the storage). Files are
// added one after another; Finish writes the directory and the final header. Raises on invalid
// options or names and on write errors.
class TqvFileStgWriter {
 public:
  TqvFileStgWriter(TStream& out, TStgWriteOptions options);

  // Stores content (read from its position to its end) as name; returns the identifier.
  int32_t Add(const std::string& name, TStream& content, const TStgFileInfo& info = {});
  void Finish();

  size_t Count() const { return entries_.size(); }

 private:
  TStream& out_;
  TStgWriteOptions options_;
  int64_t start_;
  int64_t headerSize_;
  int64_t dataSize_ = 0;
  int32_t pipeHeaderLength_;
  std::vector<stg::TStgEntry> entries_;
  std::set<int32_t> ids_;
  std::set<std::string> names_;  // upper case
  bool finished_ = false;
};

}  // namespace kx

// The error of the archive reader: what was wrong and where (the field, the file record, the
// offset in the archive), so that tools can say more than "invalid archive".
#pragma once

#include <cstdint>
#include <string>

#include "base/KxError.h"

namespace kx {

class EArchiveFormat : public Exception {
 public:
  // field names the part of the archive ("file count", "StoredSize", "body"); fileIndex is the
  // file record it belongs to, -1 for none; offset is where the field starts in the archive.
  EArchiveFormat(std::string field, int fileIndex, int64_t offset, const std::string& problem);

  const std::string& Field() const { return field_; }
  int FileIndex() const { return fileIndex_; }
  int64_t Offset() const { return offset_; }
  // The problem alone, without the place.
  const std::string& Problem() const { return problem_; }

 private:
  std::string field_;
  int fileIndex_;
  int64_t offset_;
  std::string problem_;
};

}  // namespace kx

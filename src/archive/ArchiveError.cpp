// The archive reader's error text: "<problem> (<field> of file <n>, offset <o>)".
#include "archive/ArchiveError.h"

#include "base/Text.h"

namespace kx {

namespace {

std::string Describe(const std::string& field, int fileIndex, int64_t offset,
                     const std::string& problem) {
  std::string where = field;
  if (fileIndex >= 0) where += Format(" of file %d", fileIndex);
  return Format("%s (%s, offset %lld)", problem.c_str(), where.c_str(),
                static_cast<long long>(offset));
}

}  // namespace

EArchiveFormat::EArchiveFormat(std::string field, int fileIndex, int64_t offset,
                               const std::string& problem)
    : Exception(Describe(field, fileIndex, offset, problem)),
      field_(std::move(field)),
      fileIndex_(fileIndex),
      offset_(offset),
      problem_(problem) {}

}  // namespace kx

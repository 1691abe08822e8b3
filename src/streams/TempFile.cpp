// Temporary files with unpredictable names, and files that are deleted unless finished.
#include "streams/TempFile.h"

#include "base/KxError.h"
#include "base/Text.h"
#include "platform/Environment.h"

namespace kx {

namespace {

// Enough attempts that only a folder that cannot take files at all fails.
constexpr int kAttempts = 100;

}  // namespace

std::string RandomTempName(const std::string& folder, const std::string& extension) {
  const uint32_t value = os::RandomNumber();
  const bool separated =
      folder.empty() || folder.back() == '\\' || folder.back() == '/' || folder.back() == ':';
  return folder + (separated ? "" : "\\") + Format("qv~%08x", value) + extension;
}

// --- TTempFile

TTempFile::TTempFile(const std::string& folder, const std::string& extension) {
  for (int attempt = 0; attempt < kAttempts && !stream_; ++attempt) {
    const std::string candidate = RandomTempName(folder, extension);
    // The name is watched before the file exists, so that a signal right after it appears still
    // deletes it; a name that is taken is never watched, since that file is someone else's.
    if (os::FindFile(candidate)) continue;
    inProgress_.emplace(candidate);
    if (std::optional<os::File> file = os::File::Open(candidate, os::FileMode::CreateNew)) {
      path_ = candidate;
      stream_.emplace(std::move(*file), candidate);
    } else {
      inProgress_.reset();
    }
  }
  if (!stream_) throw EFileError(Format("Cannot create file %s", folder.c_str()));
}

TTempFile::~TTempFile() {
  if (moved_) return;
  Close();
  os::DeleteFile(path_);
}

bool TTempFile::MoveOver(const std::string& target) {
  Close();
  if (!os::MoveFileEx(path_, target, os::MoveFlags::ReplaceExisting)) return false;
  inProgress_.reset();
  moved_ = true;
  return true;
}

// --- TUnfinishedFile

TUnfinishedFile::TUnfinishedFile(const std::string& path)
    : inProgress_(std::in_place, path), stream_(path, os::FileMode::CreateAlways) {}

TUnfinishedFile::~TUnfinishedFile() {
  if (kept_) return;
  stream_.Handle().Close();
  os::DeleteFile(stream_.Path());
}

}  // namespace kx

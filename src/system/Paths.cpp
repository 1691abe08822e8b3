// Paths, folders and unique names.
#include "system/Paths.h"

#include "base/KxError.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Process.h"

namespace kx {

namespace {

size_t LastPathDelimiter(const std::string& path) {
  return path.find_last_of("\\:");
}

bool IsDriveForm(const std::string& path) {
  return path.size() >= 2 && path[1] == ':';
}

// The first name stem + NNNNN + extension (n zero-padded to five digits) that names nothing.
std::string FirstFreeName(const std::string& stem, const std::string& extension) {
  // A million candidates; a folder holding all of them is broken, not busy.
  constexpr int kMaxCandidates = 1000000;
  for (int n = 0; n < kMaxCandidates; ++n) {
    std::string candidate = stem + Format("%-.5d", n) + extension;
    if (os::GetFileAttributes(candidate) == os::FileAttr::Invalid) return candidate;
  }
  throw Exception(Format("No free file name %s*%s is left", stem.c_str(), extension.c_str()));
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

bool StaysInside(const std::string& relativePath) {
  if (relativePath.empty() || relativePath.front() == '\\' || relativePath.front() == '/' ||
      relativePath.find(':') != std::string::npos) {
    return false;
  }
  size_t start = 0;
  while (start <= relativePath.size()) {
    size_t end = relativePath.find_first_of("\\/", start);
    if (end == std::string::npos) end = relativePath.size();
    if (relativePath.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

std::string ExcludeTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

std::string ExtractFilePath(const std::string& path) {
  const size_t delimiter = LastPathDelimiter(path);
  return delimiter == std::string::npos ? std::string() : path.substr(0, delimiter + 1);
}

std::string ExtractFileDir(const std::string& path) {
  size_t delimiter = LastPathDelimiter(path);
  if (delimiter == std::string::npos) return {};
  // A backslash is dropped unless it stands for a root ("C:\", "\").
  if (delimiter > 0 && path[delimiter] == '\\' && path[delimiter - 1] != '\\' &&
      path[delimiter - 1] != ':') {
    return path.substr(0, delimiter);
  }
  return path.substr(0, delimiter + 1);
}

std::string ExtractFileName(const std::string& path) {
  const size_t delimiter = LastPathDelimiter(path);
  return delimiter == std::string::npos ? path : path.substr(delimiter + 1);
}

std::string ExtractFileExt(const std::string& path) {
  const size_t delimiter = path.find_last_of(".\\:");
  if (delimiter == std::string::npos || path[delimiter] != '.') return {};
  return path.substr(delimiter);
}

bool DirectoryExists(const std::string& path) {
  switch (path.size()) {
    case 0:
    case 1:
      return false;
    case 2:
      return path[1] == ':';
    case 3:
      if (path[1] == ':' && path[2] == '\\') return true;
      break;
    default:
      break;
  }
  const std::optional<os::FindData> entry = os::FindFile(ExcludeTrailingBackslash(path));
  return entry && (entry->attributes & os::FileAttr::Directory) != 0;
}

bool ForceDirectories(const std::string& path, TStringList* created) {
  if (path.empty()) return false;
  const std::string full = ExcludeTrailingBackslash(path);
  if (DirectoryExists(full)) return true;
  // Only drive-letter paths are supported: their root is known without asking the disk.
  if (!IsDriveForm(full) || (full.size() > 2 && full[2] != '\\')) return false;
  std::string prefix = full.substr(0, 2);
  size_t start = 3;
  while (start < full.size()) {
    size_t end = full.find('\\', start);
    if (end == std::string::npos) end = full.size();
    if (end > start) {
      prefix += "\\";
      prefix.append(full, start, end - start);
      if (!DirectoryExists(prefix)) {
        if (!os::CreateDirectory(prefix)) return false;
        if (created != nullptr) created->Add(prefix);
      }
    }
    start = end + 1;
  }
  return true;
}

std::string GetShortPath(const std::string& path) {
  return os::GetShortPathName(path);
}

std::string GetTempFolder() {
  std::string folder = os::GetTempPath();
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

std::string GetWindowsFolder() {
  return os::GetWindowsDirectory();
}

bool IsWindowsNT() {
  return os::IsWindowsNT();
}

std::string MakeUniqueName(const std::string& folder, const std::string& extension) {
  std::string base = folder;
  if (base.empty()) {
    base = GetTempFolder();
  } else if (base.size() < 3) {
    throw EAbort();
  }
  const std::string stem = base.back() == '\\' ? base + "qv~" : base + "\\qv~";
  return FirstFreeName(stem, extension);
}

std::string MakeTempName(const std::string& folder) {
  return MakeUniqueName(folder, ".tmp");
}

void SetFileDate(const std::string& path, uint32_t dosDateTime) {
  std::optional<os::File> file = os::File::Open(path, os::FileMode::OpenReadWrite);
  if (file) file->SetLastWriteTime(dosDateTime);
}

}  // namespace kx

// The stream over a file of the platform layer, and string lists loaded from and saved to files.
#include "streams/FileStream.h"

#include <algorithm>

#include "base/KxError.h"
#include "base/Text.h"

namespace kx {

TFileStream::TFileStream(const std::string& path, os::FileMode mode) : path_(path) {
  auto file = os::File::Open(path, mode);
  if (!file) {
    throw EFileError(Format(mode == os::FileMode::CreateAlways || mode == os::FileMode::CreateNew
                                ? "Cannot create file %s"
                                : "Cannot open file %s",
                            path.c_str()));
  }
  file_ = std::move(*file);
}

void TFileStream::SetSize(int64_t size) {
  if (!file_.SetSize(size)) throw EStreamError("Stream write error");
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  return count <= 0 ? 0 : std::max(file_.Read(buffer, count), 0);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  return count <= 0 ? 0 : std::max(file_.Write(buffer, count), 0);
}

int64_t TFileStream::Seek(int64_t offset, int origin) {
  return file_.Seek(offset, origin);
}

void LoadFromFile(TStringList& list, const std::string& path) {
  TFileStream stream(path, os::FileMode::OpenRead);
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  list.SetText(bytes);
}

void SaveToFile(const TStringList& list, const std::string& path) {
  TFileStream stream(path, os::FileMode::CreateAlways);
  stream.WriteString(list.Text());
}

}  // namespace kx

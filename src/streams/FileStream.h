// The stream over a file of the platform layer, and string lists loaded from and saved to files.
#pragma once

#include <string>

#include "base/Stream.h"
#include "base/StringList.h"
#include "platform/Files.h"

namespace kx {

// A stream over a file of the platform layer. Opening raises EFileError with
// "Cannot open file %s" or, for CreateAlways, "Cannot create file %s".
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& path, os::FileMode mode);
  // Over a file opened already (path names it in errors).
  TFileStream(os::File file, std::string path) : path_(std::move(path)), file_(std::move(file)) {}

  void SetSize(int64_t size) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;

  const std::string& Path() const { return path_; }
  os::File& Handle() { return file_; }

 private:
  std::string path_;
  os::File file_;
};

// The file's lines (split as TStringList::SetText splits); raises EFileError "Cannot open file %s".
void LoadFromFile(TStringList& list, const std::string& path);
// Every line followed by CR LF; raises EFileError "Cannot create file %s".
void SaveToFile(const TStringList& list, const std::string& path);

}  // namespace kx

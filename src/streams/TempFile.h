// Files written so that nothing half-written stays under a name: a temporary file with an
// unpredictable name, created exclusively, that is deleted unless it is moved into place, and a
// file written in place that is deleted unless it is finished.
#pragma once

#include <optional>
#include <string>

#include "platform/Files.h"
#include "streams/FileStream.h"

namespace kx {

// folder joined to "qv~" + eight random hexadecimal digits + extension. Nothing is created.
std::string RandomTempName(const std::string& folder, const std::string& extension);

// A new file in folder with a RandomTempName, created exclusively: never over an existing file,
// folder or link. Deleted when destroyed unless MoveOver put it in place; on Linux also when
// SIGINT, SIGTERM or SIGHUP ends the process meanwhile. Raises EFileError ("Cannot create file
// %s" with the folder) when no such file can be made.
class TTempFile {
 public:
  TTempFile(const std::string& folder, const std::string& extension);
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  TFileStream& Stream() { return *stream_; }
  const std::string& Path() const { return path_; }
  void Close() { stream_->Handle().Close(); }
  // Closes the file and renames it over target (replacing it) in one step; from then on it is
  // target and no longer deleted. False, with the temporary kept for the destructor, on failure.
  bool MoveOver(const std::string& target);

 private:
  std::string path_;
  std::optional<TFileStream> stream_;
  std::optional<os::WriteInProgress> inProgress_;
  bool moved_ = false;
};

// A file written under its final name (created or truncated): deleted when destroyed before
// Keep, that is when an error stops the writing, and on Linux also when SIGINT, SIGTERM or SIGHUP
// ends the process meanwhile. Raises EFileError "Cannot create file %s" like TFileStream.
class TUnfinishedFile {
 public:
  explicit TUnfinishedFile(const std::string& path);
  ~TUnfinishedFile();
  TUnfinishedFile(const TUnfinishedFile&) = delete;
  TUnfinishedFile& operator=(const TUnfinishedFile&) = delete;

  TFileStream& Stream() { return stream_; }
  // The file is complete: it stays.
  void Keep() {
    kept_ = true;
    inProgress_.reset();
  }

 private:
  // Watched before the file is created: a signal right after it appears still deletes it.
  std::optional<os::WriteInProgress> inProgress_;
  TFileStream stream_;
  bool kept_ = false;
};

}  // namespace kx

// The extraction loop: writes every file of the archive, in file-table order, while the
// progress dialog is on screen, with the Abort/Retry/Ignore report on errors.
#pragma once

#include <string>

namespace kx {

class TArchiveReader;
class TProgressControl;
struct TFileInfo;

// What the loop needs of the extractor that runs it.
class TExtractionHost {
 public:
  virtual ~TExtractionHost() = default;
  virtual std::string GetTargetPath(int index) = 0;
  // False skips the file (its body is passed over).
  virtual bool PrepareFile(std::string& path, const TFileInfo& info) = 0;
  // Prepares the target for creation; may replace the path.
  virtual void ClearTargetFile(std::string& path) = 0;
  virtual void FileDone(const std::string& path, const TFileInfo& info) = 0;
  // The archive as read; its bodies are decoded on a thread of their own while the loop runs.
  virtual const TArchiveReader& Archive() const = 0;
  virtual const std::string& ArchivePassword() const = 0;
  // The loop stops before the last file: reason says why (Cancel pressed, an error answered
  // with Abort or Cancel).
  virtual void ExtractionStopped(const std::string& /*reason*/) {}
};

// Runs the loop and ends the progress dialog through Finish (success unless cancelled). Body
// k + 1 is decoded while file k is written; everything the loop does with the host, the dialog
// and the user happens on the calling thread, in file order.
void RunExtractionLoop(TExtractionHost& host, TProgressControl& progress);

// A file name of the archive that stays inside its folder: not empty, no drive, no path
// separator, not "." or "..".
bool IsPlainFileName(const std::string& name);

// An entry name of the archive: a plain file name, or plain names joined by single backslashes
// (bin\tools\x.dll), which puts the file into subfolders of its folder. No empty, "." or ".."
// component, no drive, colon, forward slash or leading backslash.
bool IsPlainEntryName(const std::string& name);

// The "Cannot write to file" report text for path, line breaks expanded.
std::string CannotWriteMessage(const std::string& path);

}  // namespace kx

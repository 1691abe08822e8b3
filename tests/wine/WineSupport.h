// Helpers of the Wine tests: a fresh folder under the system's temporary folder, the test
// program's own path, and whole-file reads and writes through the platform layer.
#pragma once

#include <string>

namespace kx::wine {

// A new empty folder (a Windows path, without a final backslash), removed with its files when
// destroyed.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// The running test program and its folder (without a final backslash).
std::string ProgramPath();
std::string ProgramFolder();

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

// A name that no other test run uses at the same time.
std::string UniqueName(const std::string& stem);

}  // namespace kx::wine

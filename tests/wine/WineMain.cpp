// Entry point of the Wine tests. The program doubles as the child that the process tests start:
// "--exit-with N" ends with code N, "--wait-for FILE" ends once FILE exists, "--write-cwd FILE"
// writes its current folder into FILE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "WineSupport.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Process.h"

namespace kx::wine {

namespace {

int counter = 0;

void RemoveTree(const std::string& folder) {
  for (const os::FindData& entry : os::ListFolder(folder)) {
    const std::string path = folder + "\\" + entry.name;
    if (entry.attributes & os::FileAttr::Directory) {
      RemoveTree(path);
    } else {
      os::SetFileAttributes(path, os::FileAttr::Normal);
      os::DeleteFile(path);
    }
  }
  os::RemoveDirectory(folder);
}

}  // namespace

std::string UniqueName(const std::string& stem) {
  return stem + "-" + std::to_string(os::GetTickCount()) + "-" + std::to_string(++counter);
}

TempFolder::TempFolder() : path_(os::GetTempPath() + UniqueName("kxwine")) {
  if (!os::CreateDirectory(path_)) throw std::runtime_error("cannot create " + path_);
}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

std::string ProgramPath() {
  return os::GetModuleFileName();
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  return path.substr(0, path.find_last_of('\\'));
}

std::string ReadWholeFile(const std::string& path) {
  std::optional<os::File> file = os::File::Open(path, os::FileMode::OpenRead);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::string bytes(static_cast<size_t>(file->Seek(0, 2)), '\0');
  file->Seek(0, 0);
  if (file->Read(bytes.data(), static_cast<int32_t>(bytes.size())) !=
      static_cast<int32_t>(bytes.size())) {
    throw std::runtime_error("cannot read " + path);
  }
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::optional<os::File> file = os::File::Open(path, os::FileMode::CreateAlways);
  if (!file || file->Write(bytes.data(), static_cast<int32_t>(bytes.size())) !=
                   static_cast<int32_t>(bytes.size())) {
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace kx::wine

int main(int argc, char** argv) {
  using namespace kx;
  if (argc == 3) {
    const std::string mode = argv[1];
    if (mode == "--exit-with") return std::atoi(argv[2]);
    if (mode == "--wait-for") {
      for (int i = 0; i < 3000; ++i) {
        if (os::FileExists(argv[2])) return 0;
        os::WaitOnSelf(20);
      }
      return 1;
    }
    if (mode == "--write-cwd") {
      wine::WriteWholeFile(argv[2], os::GetCurrentDirectory());
      return 0;
    }
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

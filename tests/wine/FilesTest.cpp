// Files, attributes, searches and the system's folders on Windows.
#include <gtest/gtest.h>

#include <algorithm>

#include "WineSupport.h"
#include "platform/Files.h"
#include "platform/Folders.h"

namespace kx::wine {
namespace {

using os::File;
using os::FileMode;

// 2021-06-15 13:45:30 as an MS-DOS date and time.
constexpr uint32_t kDosTime = ((41u << 9 | 6u << 5 | 15u) << 16) | (13u << 11 | 45u << 5 | 15u);

TEST(Win32Files, WriteSeekReadAndCut) {
  TempFolder dir;
  const std::string path = dir / "data.bin";
  std::optional<File> file = File::Open(path, FileMode::CreateAlways);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Write("0123456789", 10), 10);
  EXPECT_EQ(file->Seek(0, 1), 10);
  EXPECT_EQ(file->Seek(-4, 2), 6);
  char buffer[8] = {};
  EXPECT_EQ(file->Read(buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file->Seek(3, 0), 3);
  // Cutting keeps the position.
  EXPECT_TRUE(file->SetSize(5));
  EXPECT_EQ(file->Seek(0, 1), 3);
  EXPECT_EQ(file->Seek(0, 2), 5);
  EXPECT_EQ(file->Seek(0, 7), -1);
  file->Close();
  EXPECT_EQ(ReadWholeFile(path), "01234");
  const std::optional<os::FindData> found = os::FindFile(path);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "data.bin");
  EXPECT_EQ(found->size, 5u);
}

TEST(Win32Files, OpenModesFollowWindowsSharing) {
  TempFolder dir;
  const std::string path = dir / "shared.txt";
  EXPECT_FALSE(File::Open(path, FileMode::OpenRead));
  EXPECT_FALSE(File::Open(path, FileMode::OpenReadWrite));
  {
    std::optional<File> writer = File::Open(path, FileMode::CreateAlways);
    ASSERT_TRUE(writer);
    // Not shared while open for writing: no second opening, no deletion, no rename.
    EXPECT_FALSE(File::Open(path, FileMode::OpenRead));
    EXPECT_FALSE(os::DeleteFile(path));
    EXPECT_FALSE(os::MoveFile(path, dir / "moved.txt"));
  }
  std::optional<File> reader = File::Open(path, FileMode::OpenRead);
  ASSERT_TRUE(reader);
  EXPECT_TRUE(File::Open(path, FileMode::OpenRead)) << "readers share with readers";
  EXPECT_FALSE(File::Open(path, FileMode::OpenReadWrite));
  EXPECT_EQ(reader->Write("x", 1), 0) << "a file opened for reading takes no writes";
  reader->Close();
  EXPECT_TRUE(os::DeleteFile(path));
  EXPECT_FALSE(os::DeleteFile(path));
  EXPECT_FALSE(File::Open(dir.Path(), FileMode::OpenRead)) << "a folder is no file";
}

TEST(Win32Files, ADeletableFileIsDeletedWhileOpenAndGoesWhenClosed) {
  TempFolder dir;
  const std::string path = dir / "download.stg";
  std::optional<File> writer = File::Open(path, FileMode::CreateDeletable);
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->Write("partial", 7), 7);
  // Shared for deletion only: no second opening for reading or writing.
  EXPECT_FALSE(File::Open(path, FileMode::OpenRead));
  EXPECT_FALSE(File::Open(path, FileMode::OpenReadWrite));
  EXPECT_TRUE(os::DeleteFile(path));
  EXPECT_EQ(writer->Write("more", 4), 4) << "the writer keeps its file";
  writer->Close();
  EXPECT_FALSE(os::FileExists(path));
}

TEST(Win32Files, LastWriteTimeFromDosTime) {
  TempFolder dir;
  std::optional<File> file = File::Open(dir / "dated.txt", FileMode::CreateAlways);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->SetLastWriteTime(kDosTime));
  // 30 February and hour 24 name no moment.
  const uint32_t february30 = ((41u << 9 | 2u << 5 | 30u) << 16);
  const uint32_t hour24 = ((41u << 9 | 6u << 5 | 15u) << 16) | (24u << 11);
  EXPECT_FALSE(file->SetLastWriteTime(february30));
  EXPECT_FALSE(file->SetLastWriteTime(hour24));
  file->Close();
  EXPECT_FALSE(file->SetLastWriteTime(kDosTime));

  const uint32_t now = os::CurrentDosDateTime();
  EXPECT_GE(now >> 25, 40u) << "a year after 2019";
  EXPECT_GE((now >> 21) & 0x0F, 1u);
  EXPECT_LE((now >> 21) & 0x0F, 12u);
}

TEST(Win32Files, ReadOnlyAttributeProtectsTheFile) {
  TempFolder dir;
  const std::string path = dir / "protected.txt";
  WriteWholeFile(path, "keep");
  EXPECT_EQ(os::GetFileAttributes(path) & os::FileAttr::Directory, 0u);
  ASSERT_TRUE(os::SetFileAttributes(path, os::FileAttr::ReadOnly | os::FileAttr::Hidden));
  const uint32_t attributes = os::GetFileAttributes(path);
  EXPECT_TRUE(attributes & os::FileAttr::ReadOnly);
  EXPECT_TRUE(attributes & os::FileAttr::Hidden);
  EXPECT_FALSE(os::DeleteFile(path));
  EXPECT_TRUE(os::FileExists(path));
  ASSERT_TRUE(os::SetFileAttributes(path, os::FileAttr::Normal));
  EXPECT_TRUE(os::DeleteFile(path));
  EXPECT_EQ(os::GetFileAttributes(path), os::FileAttr::Invalid);
  EXPECT_FALSE(os::SetFileAttributes(path, os::FileAttr::Normal));
}

TEST(Win32Files, MoveFileKeepsTargetsMoveFileExReplaces) {
  TempFolder dir;
  const std::string a = dir / "a.txt";
  const std::string b = dir / "b.txt";
  WriteWholeFile(a, "new");
  WriteWholeFile(b, "old");
  EXPECT_FALSE(os::MoveFile(a, b));
  EXPECT_FALSE(os::MoveFileEx(a, b, 0));
  EXPECT_EQ(ReadWholeFile(b), "old");
  EXPECT_TRUE(os::MoveFileEx(a, b, os::MoveFlags::ReplaceExisting));
  EXPECT_EQ(ReadWholeFile(b), "new");
  EXPECT_FALSE(os::FileExists(a));
  EXPECT_TRUE(os::MoveFile(b, a));
  EXPECT_FALSE(os::MoveFileEx(a, "", 0)) << "only a delayed move deletes";
  EXPECT_TRUE(os::FileExists(a));
}

TEST(Win32Files, FoldersSearchesAndNames) {
  TempFolder dir;
  const std::string sub = dir / "Sub Folder";
  ASSERT_TRUE(os::CreateDirectory(sub));
  EXPECT_FALSE(os::CreateDirectory(sub));
  WriteWholeFile(dir / "one.txt", "1");
  WriteWholeFile(sub + "\\two.txt", "22");

  std::vector<os::FindData> entries = os::ListFolder(dir.Path());
  std::sort(entries.begin(), entries.end(),
            [](const os::FindData& l, const os::FindData& r) { return l.name < r.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Sub Folder");
  EXPECT_TRUE(entries[0].attributes & os::FileAttr::Directory);
  EXPECT_EQ(entries[1].name, "one.txt");
  EXPECT_EQ(entries[1].size, 1u);
  EXPECT_EQ(os::ListFolder(dir.Path() + "\\").size(), 2u);
  EXPECT_TRUE(os::ListFolder(dir / "missing").empty());

  EXPECT_FALSE(os::FindFile(dir / "*.txt")) << "no wildcards";
  EXPECT_FALSE(os::FindFile(dir / "missing.txt"));
  EXPECT_TRUE(os::FileExists(sub + "\\two.txt"));
  EXPECT_FALSE(os::FileExists(sub)) << "a folder is no file";

  EXPECT_FALSE(os::RemoveDirectory(sub)) << "a folder with files stays";
  ASSERT_TRUE(os::DeleteFile(sub + "\\two.txt"));
  EXPECT_TRUE(os::RemoveDirectory(sub));

  EXPECT_FALSE(os::GetShortPathName(dir / "one.txt").empty());
  EXPECT_TRUE(os::GetShortPathName(dir / "missing.txt").empty());
  EXPECT_FALSE(os::GetCurrentDirectory().empty());
}

TEST(Win32Folders, SystemFoldersResolve) {
  const std::string windows = os::GetWindowsDirectory();
  const std::string system = os::GetSystemDirectory();
  const std::string temp = os::GetTempPath();
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(system.rfind(windows, 0), 0u) << system << " lies in " << windows;
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_TRUE(os::GetFileAttributes(temp) & os::FileAttr::Directory);
  const std::string self = os::GetModuleFileName();
  EXPECT_TRUE(os::FileExists(self)) << self;
  EXPECT_EQ(self.substr(self.size() - 4), ".exe");
  for (const int csidl : {os::Csidl::Desktop, os::Csidl::Programs, os::Csidl::StartMenu}) {
    const std::optional<std::string> folder = os::GetSpecialFolder(csidl);
    ASSERT_TRUE(folder) << csidl;
    EXPECT_EQ(folder->substr(1, 2), ":\\") << *folder;
  }
  EXPECT_FALSE(os::GetSpecialFolder(0x7FFF));
}

}  // namespace
}  // namespace kx::wine

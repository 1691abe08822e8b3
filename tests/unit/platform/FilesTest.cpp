// Files in the prefix: attributes, the Windows rules for read-only and in-use files, moves,
// folder listings, last-write times and case-insensitive lookup.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>

#include "platform/Files.h"
#include "support/FileLocker.h"
#include "support/TestSupport.h"

namespace kx::os {
namespace {

using test::FileLocker;
using test::HostExists;
using test::ReadHostFile;
using test::WriteHostFile;

class FilesTest : public test::PrefixTest {
 protected:
  mode_t HostMode(const std::string& windowsPath) {
    struct stat st {};
    EXPECT_EQ(stat(Host(windowsPath).c_str(), &st), 0) << windowsPath;
    return st.st_mode & 07777;
  }

  std::string Write(const std::string& windowsPath, const std::string& bytes = "data") {
    WriteHostFile(Host(windowsPath), bytes);
    return windowsPath;
  }
};

// --- attributes

class AttributeRoundTrip : public FilesTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(AttributeRoundTrip, KeepsEveryBit) {
  const std::string file = Write("C:\\App\\file.dat");
  ASSERT_TRUE(SetFileAttributes(file, GetParam()));
  const uint32_t expected = GetParam() == 0 ? FileAttr::Normal : GetParam();
  EXPECT_EQ(GetFileAttributes(file), expected);
  // Read-only is the absence of write bits on the host.
  EXPECT_EQ((HostMode(file) & 0222) == 0, (GetParam() & FileAttr::ReadOnly) != 0);
  // And back to a plain file.
  ASSERT_TRUE(SetFileAttributes(file, FileAttr::Archive));
  EXPECT_EQ(GetFileAttributes(file), FileAttr::Archive);
  EXPECT_NE(HostMode(file) & 0200, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sets, AttributeRoundTrip,
                         ::testing::Values(FileAttr::Normal, 0u, FileAttr::ReadOnly,
                                           FileAttr::Hidden, FileAttr::System, FileAttr::Archive,
                                           FileAttr::ReadOnly | FileAttr::Hidden,
                                           FileAttr::ReadOnly | FileAttr::Hidden |
                                               FileAttr::System | FileAttr::Archive,
                                           FileAttr::Hidden | FileAttr::Archive));

TEST_F(FilesTest, NewFilesAreArchiveAndFoldersAreDirectories) {
  const std::string file = Write("C:\\App\\new.txt");
  EXPECT_EQ(GetFileAttributes(file), FileAttr::Archive);
  EXPECT_EQ(GetFileAttributes("C:\\App"), FileAttr::Directory);
  EXPECT_EQ(GetFileAttributes("C:\\App\\missing.txt"), FileAttr::Invalid);
  EXPECT_FALSE(SetFileAttributes("C:\\App\\missing.txt", FileAttr::Hidden));
}

TEST_F(FilesTest, ReadOnlyFolderStaysWritable) {
  // Windows keeps the read-only bit of a folder as a mark only; files can still be made in it.
  ASSERT_TRUE(CreateDirectory("C:\\Marked"));
  ASSERT_TRUE(SetFileAttributes("C:\\Marked", FileAttr::ReadOnly | FileAttr::Hidden));
  EXPECT_EQ(GetFileAttributes("C:\\Marked"),
            FileAttr::Directory | FileAttr::ReadOnly | FileAttr::Hidden);
  EXPECT_EQ(HostMode("C:\\Marked") & 0200, 0200u);
  ASSERT_TRUE(SetFileAttributes("C:\\Marked", FileAttr::Normal));
  EXPECT_EQ(GetFileAttributes("C:\\Marked"), FileAttr::Directory);
}

TEST_F(FilesTest, ReportsAttributesThatCannotBeKept) {
  // A named pipe takes no user extended attributes on Linux: hidden would be lost.
  ASSERT_TRUE(std::filesystem::create_directories(Host("C:\\App")));
  ASSERT_EQ(mkfifo(Host("C:\\App\\pipe").c_str(), 0644), 0);
  EXPECT_FALSE(SetFileAttributes("C:\\App\\pipe", FileAttr::Hidden));
  EXPECT_TRUE(SetFileAttributes("C:\\App\\pipe", FileAttr::Archive));
  EXPECT_EQ(GetFileAttributes("C:\\App\\pipe"), FileAttr::Archive);
}

// --- deleting and opening read-only and in-use files

TEST_F(FilesTest, DeleteFileRefusesReadOnlyFiles) {
  const std::string file = Write("C:\\App\\ro.txt");
  ASSERT_TRUE(SetFileAttributes(file, FileAttr::ReadOnly));
  EXPECT_FALSE(DeleteFile(file));
  EXPECT_TRUE(FileExists(file));
  ASSERT_TRUE(SetFileAttributes(file, FileAttr::Archive));
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(DeleteFile(file));
  // Folders are not files.
  EXPECT_FALSE(DeleteFile("C:\\App"));
}

TEST_F(FilesTest, FilesInUseCannotBeDeletedMovedOrWritten) {
  const std::string file = Write("C:\\App\\busy.dll", "old");
  {
    FileLocker locker(Host(file));
    EXPECT_FALSE(DeleteFile(file));
    EXPECT_FALSE(MoveFile(file, "C:\\App\\moved.dll"));
    EXPECT_FALSE(File::Open(file, FileMode::CreateAlways).has_value());
    EXPECT_FALSE(File::Open(file, FileMode::OpenReadWrite).has_value());
    // Others may still read it.
    std::optional<File> reader = File::Open(file, FileMode::OpenRead);
    ASSERT_TRUE(reader.has_value());
    char buffer[8] = {};
    EXPECT_EQ(reader->Read(buffer, sizeof buffer), 3);
    EXPECT_EQ(ReadHostFile(Host(file)), "old");
  }
  // Free again once the other process lets go.
  EXPECT_TRUE(File::Open(file, FileMode::OpenReadWrite).has_value());
  EXPECT_TRUE(DeleteFile(file));
}

TEST_F(FilesTest, CreateAlwaysRefusesReadOnlyFilesAndTruncatesOthers) {
  const std::string file = Write("C:\\App\\data.bin", "old contents");
  ASSERT_TRUE(SetFileAttributes(file, FileAttr::ReadOnly));
  EXPECT_FALSE(File::Open(file, FileMode::CreateAlways).has_value());
  EXPECT_FALSE(File::Open(file, FileMode::OpenReadWrite).has_value());
  EXPECT_TRUE(File::Open(file, FileMode::OpenRead).has_value());
  ASSERT_TRUE(SetFileAttributes(file, FileAttr::Normal));
  {
    std::optional<File> out = File::Open(file, FileMode::CreateAlways);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->Write("new", 3), 3);
  }
  EXPECT_EQ(ReadHostFile(Host(file)), "new");
  // Opening fails for missing files and folders.
  EXPECT_FALSE(File::Open("C:\\App\\none", FileMode::OpenRead).has_value());
  EXPECT_FALSE(File::Open("C:\\App", FileMode::OpenRead).has_value());
  EXPECT_FALSE(File::Open("C:\\No Folder\\x", FileMode::CreateAlways).has_value());
}

// --- moving

TEST_F(FilesTest, MoveFileNeverReplaces) {
  const std::string from = Write("C:\\App\\a.txt", "a");
  const std::string to = Write("C:\\App\\b.txt", "b");
  EXPECT_FALSE(MoveFile(from, to));
  EXPECT_EQ(ReadHostFile(Host(from)), "a");
  EXPECT_EQ(ReadHostFile(Host(to)), "b");
  // Also not when the target is named in another case.
  EXPECT_FALSE(MoveFile(from, "C:\\APP\\B.TXT"));
  EXPECT_TRUE(MoveFile(from, "C:\\App\\c.txt"));
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ(ReadHostFile(Host("C:\\App\\c.txt")), "a");
  EXPECT_FALSE(MoveFile("C:\\App\\missing.txt", "C:\\App\\d.txt"));
}

TEST_F(FilesTest, MoveFileCanChangeTheCaseOfAName) {
  const std::string from = Write("C:\\App\\readme.txt", "r");
  EXPECT_TRUE(MoveFile(from, "C:\\App\\README.TXT"));
  EXPECT_TRUE(HostExists(PrefixRoot() + "/drive_c/App/README.TXT"));
  EXPECT_FALSE(HostExists(PrefixRoot() + "/drive_c/App/readme.txt"));
}

TEST_F(FilesTest, MoveFileMovesFoldersAndAcrossDrives) {
  Write("C:\\Old\\sub\\x.txt", "x");
  EXPECT_TRUE(MoveFile("C:\\Old", "C:\\New"));
  EXPECT_EQ(ReadHostFile(Host("C:\\New\\sub\\x.txt")), "x");
  ASSERT_TRUE(std::filesystem::create_directories(PrefixRoot() + "/drive_d"));
  EXPECT_TRUE(MoveFile("C:\\New\\sub\\x.txt", "D:\\x.txt"));
  EXPECT_EQ(ReadHostFile(PrefixRoot() + "/drive_d/x.txt"), "x");
}

// --- finding

TEST_F(FilesTest, FindFileDescribesOneEntry) {
  Write("C:\\App\\Data.Bin", std::string(300, 'd'));
  ASSERT_TRUE(SetFileAttributes("C:\\App\\Data.Bin", FileAttr::Hidden | FileAttr::ReadOnly));
  const std::optional<FindData> found = FindFile("c:\\app\\data.bin");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, "Data.Bin");  // the name as stored
  EXPECT_EQ(found->size, 300u);
  EXPECT_EQ(found->attributes, FileAttr::Hidden | FileAttr::ReadOnly);
  const std::optional<FindData> folder = FindFile("C:\\APP");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->name, "App");
  EXPECT_EQ(folder->attributes, FileAttr::Directory);
  EXPECT_FALSE(FindFile("C:\\App\\missing").has_value());
  EXPECT_FALSE(FindFile("C:\\App\\*.bin").has_value());  // no wildcards
}

TEST_F(FilesTest, ListFolderGivesEveryEntry) {
  Write("C:\\List\\one.txt", "1");
  Write("C:\\List\\Two.TXT", "22");
  ASSERT_TRUE(CreateDirectory("C:\\List\\Sub"));
  std::set<std::string> names;
  for (const FindData& entry : ListFolder("c:\\list")) {
    names.insert(entry.name);
    if (entry.name == "Two.TXT") {
      EXPECT_EQ(entry.size, 2u);
    } else if (entry.name == "Sub") {
      EXPECT_EQ(entry.attributes, FileAttr::Directory);
    } else if (entry.name == "one.txt") {
      EXPECT_EQ(entry.attributes, FileAttr::Archive);
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"one.txt", "Two.TXT", "Sub"}));
  EXPECT_TRUE(ListFolder("C:\\No Such").empty());
}

// --- times and names

TEST_F(FilesTest, SetsTheLastWriteTimeFromADosDateTime) {
  const std::string file = Write("C:\\App\\dated.txt");
  // 2001-02-03 04:05:06 local time.
  const uint32_t date = ((2001 - 1980) << 9) | (2 << 5) | 3;
  const uint32_t time = (4 << 11) | (5 << 5) | (6 / 2);
  {
    std::optional<File> out = File::Open(file, FileMode::OpenReadWrite);
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(out->SetLastWriteTime((date << 16) | time));
  }
  struct stat st {};
  ASSERT_EQ(stat(Host(file).c_str(), &st), 0);
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 2001);
  EXPECT_EQ(tm.tm_mon + 1, 2);
  EXPECT_EQ(tm.tm_mday, 3);
  EXPECT_EQ(tm.tm_hour, 4);
  EXPECT_EQ(tm.tm_min, 5);
  EXPECT_EQ(tm.tm_sec, 6);
}

TEST_F(FilesTest, RefusesInvalidDosDateTimes) {
  const std::string file = Write("C:\\App\\dated.txt");
  std::optional<File> out = File::Open(file, FileMode::OpenReadWrite);
  ASSERT_TRUE(out.has_value());
  const uint32_t goodDate = ((2001 - 1980) << 9) | (2 << 5) | 3;
  for (uint32_t dosDateTime : {
           ((2001u - 1980) << 9 | 0 << 5 | 3) << 16,   // month 0
           ((2001u - 1980) << 9 | 13 << 5 | 3) << 16,  // month 13
           ((2001u - 1980) << 9 | 2 << 5 | 0) << 16,   // day 0
           ((2001u - 1980) << 9 | 2 << 5 | 30) << 16,  // 30 February
           goodDate << 16 | 24u << 11,                 // hour 24
           goodDate << 16 | 60u << 5,                  // minute 60
           goodDate << 16 | 30u,                       // second 60
       }) {
    EXPECT_FALSE(out->SetLastWriteTime(dosDateTime)) << std::hex << dosDateTime;
  }
}

TEST_F(FilesTest, FindsExistingFilesWithoutRegardToCase) {
  Write("C:\\Program Files\\App\\Config.INI", "[s]");
  EXPECT_TRUE(FileExists("c:\\PROGRAM FILES\\app\\config.ini"));
  std::optional<File> in = File::Open("C:\\program files\\APP\\CONFIG.ini", FileMode::OpenRead);
  ASSERT_TRUE(in.has_value());
  char buffer[4] = {};
  EXPECT_EQ(in->Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer), "[s]");
  // Writing through another case reaches the same file rather than making a second one.
  {
    std::optional<File> out =
        File::Open("C:\\PROGRAM FILES\\APP\\CONFIG.INI", FileMode::CreateAlways);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->Write("[t]", 3), 3);
  }
  EXPECT_EQ(ReadHostFile(Host("C:\\Program Files\\App\\Config.INI")), "[t]");
  EXPECT_EQ(ListFolder("C:\\Program Files\\App").size(), 1u);
  EXPECT_TRUE(DeleteFile("C:\\PROGRAM FILES\\APP\\CONFIG.INI"));
  EXPECT_FALSE(HostExists(PrefixRoot() + "/drive_c/Program Files/App/Config.INI"));
}

TEST_F(FilesTest, ShortPathNamesAreTheLongNames) {
  Write("C:\\App\\long name.txt");
  EXPECT_EQ(GetShortPathName("C:\\App\\long name.txt"), "C:\\App\\long name.txt");
  EXPECT_EQ(GetShortPathName("C:\\App\\missing.txt"), "");
}

}  // namespace
}  // namespace kx::os

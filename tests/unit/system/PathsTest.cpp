// Folder macros, path building, folder creation, unique names and file dates in a fresh prefix.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "base/KxError.h"
#include "base/StringList.h"
#include "platform/Files.h"
#include "platform/posix/Prefix.h"
#include "support/TestSupport.h"
#include "system/FolderMacros.h"
#include "system/Paths.h"
#include "system/Registry.h"

namespace kx {
namespace {

using test::HostExists;
using test::WriteHostFile;

// Key under HKEY_LOCAL_MACHINE that holds the ProgramFilesDir and CommonFilesDir values read by
// the expansion.
constexpr const char* kCurrentVersion = "\\Software\\Microsoft\\Windows\\CurrentVersion";

class FolderMacros : public test::PrefixTest {
 protected:
  void TearDown() override {
    // Clearing the program image keeps a <ThisDir> set in one test from reaching the next.
    os::posix::SetProgramImage("");
    PrefixTest::TearDown();
  }

  static void SetCurrentVersionValue(const char* name, const std::string& value) {
    TRegistry registry(os::RootKey::LocalMachine);
    // ASSERT in this void helper only returns from the helper, so the calling test goes on after a
    // failure.
    ASSERT_TRUE(registry.OpenKey(kCurrentVersion, false));
    registry.WriteString(name, value);
  }
};

TEST_F(FolderMacros, ExpandsEveryKnownTokenAndLeavesTheRest) {
  // <ThisDir> is taken from this image path: C:\Setup\setup.exe gives C:\Setup.
  os::posix::SetProgramImage(Host("C:\\Setup\\setup.exe"));
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"<TempDir>\\setup.log", "C:\\Windows\\Temp\\setup.log"},
      {"<ProgramFilesDir>\\App", "C:\\Program Files\\App"},
      {"<CommonFilesDir>\\Shared", "C:\\Program Files\\Common Files\\Shared"},
      {"<WindowsDir>", "C:\\Windows"},
      {"<SystemDir>\\srv.dll", "C:\\Windows\\System32\\srv.dll"},
      {"<ThisDir>\\readme.txt", "C:\\Setup\\readme.txt"},
      // Two kinds of token: both expanded, in separate passes.
      {"<ProgramFilesDir>\\App;<SystemDir>\\x.dll",
       "C:\\Program Files\\App;C:\\Windows\\System32\\x.dll"},
      // Every occurrence of a token.
      {"<WindowsDir>|<WindowsDir>", "C:\\Windows|C:\\Windows"},
      // Tokens are case-sensitive; unknown tokens stay.
      {"<programfilesdir>\\App", "<programfilesdir>\\App"},
      {"<ProductName>", "<ProductName>"},
      {"<ProductName> in <WindowsDir>", "<ProductName> in C:\\Windows"},
      {"<WindowsDir", "<WindowsDir"},
      // Doubled backslashes collapse in the whole text once a token was expanded...
      {"<WindowsDir>\\a\\\\b", "C:\\Windows\\a\\b"},
      // ...and stay when there was nothing to expand.
      {"a\\\\b", "a\\\\b"},
      {"", ""},
  };
  // Traced case: "<WindowsDir>\a\\b" first expands to "C:\Windows\a\\b". Because a token was
  // expanded, the doubled backslash then collapses, giving "C:\Windows\a\b".
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandFolderMacros(c.text), c.expected) << c.text;
  }
}

TEST_F(FolderMacros, ThisDirOfAProgramInADriveRootKeepsTheBackslash) {
  // The drive root keeps its backslash. "<ThisDir>\x" first gives "C:\\x", and the collapse of
  // doubled backslashes makes that "C:\x".
  os::posix::SetProgramImage(Host("C:\\setup.exe"));
  EXPECT_EQ(ExpandFolderMacros("<ThisDir>"), "C:\\");
  EXPECT_EQ(ExpandFolderMacros("<ThisDir>\\x"), "C:\\x");
}

TEST_F(FolderMacros, ReadsTheRegistryValuesAnewOnEveryExpansion) {
  EXPECT_EQ(ExpandFolderMacros("<ProgramFilesDir>"), "C:\\Program Files");
  // The second expansion sees the new value, so nothing from the first call is cached.
  SetCurrentVersionValue("ProgramFilesDir", "D:\\Apps");
  EXPECT_EQ(ExpandFolderMacros("<ProgramFilesDir>\\x"), "D:\\Apps\\x");
}

TEST_F(FolderMacros, AMissingValueExpandsToNothing) {
  {
    TRegistry registry(os::RootKey::LocalMachine);
    ASSERT_TRUE(registry.OpenKey(kCurrentVersion, false));
    // Deleting only the value leaves the key, so this reads as an empty string rather than an
    // access error.
    ASSERT_TRUE(registry.DeleteValue("CommonFilesDir"));
  }
  EXPECT_EQ(ExpandFolderMacros("<CommonFilesDir>\\x"), "\\x");
  EXPECT_EQ(ReadCurrentVersionValue("CommonFilesDir"), "");
}

TEST_F(FolderMacros, AValueOfTheWrongTypeRaises) {
  {
    TRegistry registry(os::RootKey::LocalMachine);
    ASSERT_TRUE(registry.OpenKey(kCurrentVersion, false));
    // An integer in place of a string must raise even though <WindowsDir> in the same text needs
    // no registry.
    registry.WriteInteger("ProgramFilesDir", 1);
  }
  try {
    ExpandFolderMacros("<WindowsDir>\\<ProgramFilesDir>");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'ProgramFilesDir'");
  }
}

TEST_F(FolderMacros, AMissingKeyRaisesTheAccessError) {
  {
    TRegistry registry(os::RootKey::LocalMachine);
    // Removing the whole key is what turns the read into the access error below.
    ASSERT_TRUE(registry.DeleteKey(kCurrentVersion));
  }
  // Tokens that do not read the registry still expand.
  EXPECT_EQ(ExpandFolderMacros("<WindowsDir>"), "C:\\Windows");
  try {
    ExpandFolderMacros("<CommonFilesDir>");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The expected text holds literal backslash-n pairs, not line breaks, exactly as the error
    // carries them.
    EXPECT_STREQ(e.what(),
                 "Cannot access system registry infromation in:\\n"
                 "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\n\\n"
                 "Please make sure that you have a proper access rights to the system.");
  }
}

TEST_F(FolderMacros, AValueHoldingATokenCannotExpandForever) {
  // A value naming a later token gets that token expanded too; one naming a token already
  // handled is left as it is instead of looping.
  SetCurrentVersionValue("ProgramFilesDir", "<WindowsDir>\\PF");
  // <WindowsDir> is handled after <ProgramFilesDir>, so the value's own token is still expanded in
  // a later pass.
  EXPECT_EQ(ExpandFolderMacros("<ProgramFilesDir>\\App"), "C:\\Windows\\PF\\App");
  SetCurrentVersionValue("ProgramFilesDir", "<ProgramFilesDir>\\x");
  // <ProgramFilesDir> was already handled, so the token brought in by its value stays as text.
  EXPECT_EQ(ExpandFolderMacros("<ProgramFilesDir>\\App"), "<ProgramFilesDir>\\x\\App");
}

// JoinPath adds a backslash only when the folder is not empty and does not end in one; the name is
// appended as it is.
TEST(PathNames, JoinAndSplit) {
  struct Join {
    const char* folder;
    const char* name;
    const char* expected;
  } joins[] = {
      {"", "x", "x"},
      {"C:\\", "x", "C:\\x"},
      {"C:\\d", "x", "C:\\d\\x"},
      {"C:\\d\\", "x", "C:\\d\\x"},
      {"C:\\d", "\\x", "C:\\d\\\\x"},  // the name is not inspected
      {"C:\\d", "", "C:\\d\\"},
  };
  for (const Join& j : joins) {
    EXPECT_EQ(JoinPath(j.folder, j.name), j.expected) << j.folder << " + " << j.name;
  }

  // Only one trailing backslash is removed: "C:\a\\" gives "C:\a\".
  EXPECT_EQ(ExcludeTrailingBackslash("C:\\a\\"), "C:\\a");
  EXPECT_EQ(ExcludeTrailingBackslash("C:\\a\\\\"), "C:\\a\\");
  EXPECT_EQ(ExcludeTrailingBackslash("C:\\a"), "C:\\a");
  EXPECT_EQ(ExcludeTrailingBackslash(""), "");

  // ExtractFilePath keeps the trailing backslash or colon. ExtractFileDir drops the backslash
  // except after a drive root. The extension runs from the last dot of the name part only, so "App
  // 2.0" gives ".0" and the dot in "dir.d" is ignored.
  struct Split {
    const char* path;
    const char* filePath;
    const char* fileDir;
    const char* fileName;
    const char* fileExt;
  } splits[] = {
      {"C:\\dir\\file.txt", "C:\\dir\\", "C:\\dir", "file.txt", ".txt"},
      {"C:\\file.txt", "C:\\", "C:\\", "file.txt", ".txt"},
      {"C:file.txt", "C:", "C:", "file.txt", ".txt"},
      {"file", "", "", "file", ""},
      {"C:\\dir.d\\file", "C:\\dir.d\\", "C:\\dir.d", "file", ""},
      {"C:\\a\\App 2.0", "C:\\a\\", "C:\\a", "App 2.0", ".0"},
      {"C:\\a\\b.tar.gz", "C:\\a\\", "C:\\a", "b.tar.gz", ".gz"},
      {"C:\\a\\", "C:\\a\\", "C:\\a", "", ""},
  };
  for (const Split& s : splits) {
    EXPECT_EQ(ExtractFilePath(s.path), s.filePath) << s.path;
    EXPECT_EQ(ExtractFileDir(s.path), s.fileDir) << s.path;
    EXPECT_EQ(ExtractFileName(s.path), s.fileName) << s.path;
    EXPECT_EQ(ExtractFileExt(s.path), s.fileExt) << s.path;
  }
}

class Folders : public test::PrefixTest {};

// A bare drive such as "Q:" or "Q:\" counts as existing without being checked, while "Q:\x" is
// looked up and fails. The lookup ignores case, does not match wildcards and rejects plain files.
TEST_F(Folders, DirectoryExistsTakesDrivesByTheirFormAlone) {
  WriteHostFile(Host("C:\\file.txt"), "x");
  struct Case {
    const char* path;
    bool expected;
  } cases[] = {
      {"", false},
      {"C", false},
      {"Q:", true},
      {"Q:\\", true},
      {"C:\\Windows", true},
      {"C:\\Windows\\", true},
      {"c:\\WINDOWS\\system32", true},
      {"C:\\Windows\\Missing", false},
      {"C:\\file.txt", false},
      {"Q:\\x", false},
      {"C:\\Win*", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryExists(c.path), c.expected) << c.path;
  }
}

TEST_F(Folders, ForceDirectoriesListsWhatItCreatedParentsFirst) {
  ASSERT_TRUE(os::CreateDirectory("C:\\a"));
  TStringList created;
  // Only the missing levels are listed, parents first; C:\a existed already.
  EXPECT_TRUE(ForceDirectories("C:\\a\\b\\c", &created));
  EXPECT_EQ(created.Lines(), (std::vector<std::string>{"C:\\a\\b", "C:\\a\\b\\c"}));
  EXPECT_TRUE(DirectoryExists("C:\\a\\b\\c"));

  // All there already: true, nothing listed.
  TStringList again;
  EXPECT_TRUE(ForceDirectories("C:\\a\\b\\c\\", &again));
  EXPECT_TRUE(again.Empty());

  // A trailing backslash and no list.
  EXPECT_TRUE(ForceDirectories("C:\\n1\\n2\\"));
  EXPECT_TRUE(DirectoryExists("C:\\n1\\n2"));

  // The list is appended to, not replaced.
  EXPECT_TRUE(ForceDirectories("C:\\a\\x", &created));
  // The third entry is added after the two from the first call.
  EXPECT_EQ(created.Count(), 3);
  EXPECT_EQ(created[2], "C:\\a\\x");
}

TEST_F(Folders, ForceDirectoriesStopsAtTheFirstFailure) {
  // A file where a folder should be.
  WriteHostFile(Host("C:\\p\\f"), "x");
  TStringList created;
  EXPECT_FALSE(ForceDirectories("C:\\p\\f\\g", &created));
  EXPECT_TRUE(created.Empty());

  // A failure after a creation: what was made stays and stays listed.
  const std::string tooLong = "C:\\top\\" + std::string(300, 'x') + "\\y";
  EXPECT_FALSE(ForceDirectories(tooLong, &created));
  EXPECT_EQ(created.Lines(), std::vector<std::string>{"C:\\top"});
  EXPECT_TRUE(DirectoryExists("C:\\top"));
}

TEST_F(Folders, ForceDirectoriesNeedsADriveLetterPath) {
  // UNC, relative and drive-relative paths are refused before anything is created.
  for (const char* path : {"", "\\\\server\\share\\x", "relative\\x", "C:relative"}) {
    TStringList created;
    EXPECT_FALSE(ForceDirectories(path, &created)) << path;
    EXPECT_TRUE(created.Empty()) << path;
  }
  // A drive root is taken as already there, with or without its backslash.
  EXPECT_TRUE(ForceDirectories("C:\\"));
  EXPECT_TRUE(ForceDirectories("C:"));
}

TEST_F(Folders, SystemFolders) {
  // The temporary folder ends in a backslash; the Windows folder does not.
  EXPECT_EQ(GetTempFolder(), "C:\\Windows\\Temp\\");
  EXPECT_EQ(GetWindowsFolder(), "C:\\Windows");
  // The prefix keeps no short names: the path stands for itself.
  WriteHostFile(Host("C:\\Long Folder Name\\file.txt"), "x");
  EXPECT_EQ(GetShortPath("C:\\Long Folder Name\\file.txt"), "C:\\Long Folder Name\\file.txt");
}

class UniqueNames : public test::PrefixTest {};

TEST_F(UniqueNames, NumbersFromZeroPastExistingEntries) {
  ASSERT_TRUE(os::CreateDirectory("C:\\dir"));
  // Names run qv~NNNNN plus the extension, with five digits from 00000, and the first free number
  // is returned.
  EXPECT_EQ(MakeTempName("C:\\dir"), "C:\\dir\\qv~00000.tmp");
  // Nothing is reserved: asking again gives the same name.
  EXPECT_EQ(MakeTempName("C:\\dir"), "C:\\dir\\qv~00000.tmp");
  WriteHostFile(Host("C:\\dir\\qv~00000.tmp"), "");
  EXPECT_EQ(MakeTempName("C:\\dir"), "C:\\dir\\qv~00001.tmp");
  EXPECT_EQ(MakeTempName("C:\\dir\\"), "C:\\dir\\qv~00001.tmp");
  // A folder of that name is taken as well: a file could not be created there.
  ASSERT_TRUE(os::CreateDirectory("C:\\dir\\qv~00001.tmp"));
  // A folder of that name also occupies the number, so the next free number, 00002, is used.
  EXPECT_EQ(MakeTempName("C:\\dir"), "C:\\dir\\qv~00002.tmp");
  // Another extension has its own numbers.
  EXPECT_EQ(MakeUniqueName("C:\\dir", ".dll"), "C:\\dir\\qv~00000.dll");
  EXPECT_EQ(MakeUniqueName("C:\\dir", ""), "C:\\dir\\qv~00000");
}

TEST_F(UniqueNames, EmptyFolderMeansTheTemporaryFolder) {
  // An empty folder is replaced by the temporary folder. "C:\" is joined without a doubled
  // backslash.
  EXPECT_EQ(MakeUniqueName("", ".log"), "C:\\Windows\\Temp\\qv~00000.log");
  EXPECT_EQ(MakeTempName("C:\\"), "C:\\qv~00000.tmp");
}

TEST_F(UniqueNames, AFolderOfOneOrTwoCharactersAborts) {
  // Folders of one or two characters raise EAbort, while the three-character root "C:\" is
  // accepted.
  EXPECT_THROW(MakeTempName("C"), EAbort);
  EXPECT_THROW(MakeTempName("C:"), EAbort);
  EXPECT_NO_THROW(MakeTempName("C:\\"));
}

class FileDates : public test::PrefixTest {
 protected:
  // Reads the host modification time directly, bypassing the platform layer under test.
  static time_t HostMTime(const std::string& host) {
    struct stat st {};
    EXPECT_EQ(stat(host.c_str(), &st), 0) << host;
    return st.st_mtime;
  }
  static time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A value of -1 lets mktime decide whether daylight saving applies, so the result matches
    // local time on any date.
    tm.tm_isdst = -1;
    return mktime(&tm);
  }
  // 2020-06-15 10:20:30 local time.
  static constexpr uint32_t kDosDateTime =
      (((2020u - 1980u) << 9 | 6u << 5 | 15u) << 16) | (10u << 11 | 20u << 5 | 30u / 2);
};

TEST_F(FileDates, SetsTheLastWriteTime) {
  WriteHostFile(Host("C:\\f.txt"), "x");
  SetFileDate("C:\\f.txt", kDosDateTime);
  // The DOS value is read as local time, so it is compared with mktime of the same fields.
  EXPECT_EQ(HostMTime(Host("C:\\f.txt")), LocalTime(2020, 6, 15, 10, 20, 30));
}

TEST_F(FileDates, DoesNothingForAFileThatCannotBeOpenedForWriting) {
  // A missing file is not created and raises nothing.
  EXPECT_NO_THROW(SetFileDate("C:\\missing.txt", kDosDateTime));
  EXPECT_FALSE(HostExists(Host("C:\\missing.txt")));

  WriteHostFile(Host("C:\\ro.txt"), "x");
  const time_t before = HostMTime(Host("C:\\ro.txt"));
  ASSERT_TRUE(os::SetFileAttributes("C:\\ro.txt", os::FileAttr::ReadOnly));
  SetFileDate("C:\\ro.txt", kDosDateTime);
  // A read-only file cannot be opened for writing, so its time stays as it was.
  EXPECT_EQ(HostMTime(Host("C:\\ro.txt")), before);
}

}  // namespace
}  // namespace kx

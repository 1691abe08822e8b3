// The prefix: seeding and the mapping between Windows paths and host paths.
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/posix/NameCache.h"
#include "platform/posix/Prefix.h"
#include "support/TestSupport.h"

namespace kx::os::posix {
namespace {

using test::HostExists;
using test::WriteHostFile;

class Prefix : public test::PrefixTest {};

TEST_F(Prefix, IsSeededWithTheWindowsFolders) {
  for (const char* folder :
       {"drive_c/Windows/System32", "drive_c/Windows/Temp", "drive_c/Program Files/Common Files",
        "drive_c/Users/User/Desktop", "drive_c/Users/User/Start Menu/Programs",
        "drive_c/Users/User/SendTo"}) {
    EXPECT_TRUE(HostExists(PrefixRoot() + "/" + folder)) << folder;
  }
  EXPECT_EQ(GetTempPath(), "C:\\Windows\\Temp\\");
  EXPECT_EQ(GetSpecialFolder(Csidl::Desktop), "C:\\Users\\User\\Desktop");
  EXPECT_FALSE(GetSpecialFolder(1234).has_value());
}

TEST_F(Prefix, MapsDrivesAndSeparators) {
  EXPECT_EQ(ToHostPath("C:\\new\\file.txt"), PrefixRoot() + "/drive_c/new/file.txt");
  EXPECT_EQ(ToHostPath("d:/x"), PrefixRoot() + "/drive_d/x");
  EXPECT_EQ(ToHostPath("C:\\"), PrefixRoot() + "/drive_c");
  EXPECT_EQ(ToHostPath("/etc/hosts"), "/etc/hosts");
  EXPECT_EQ(ToHostPath("C:\\a\\..\\..\\b"), PrefixRoot() + "/drive_c/b");
}

TEST_F(Prefix, FindsExistingComponentsWithoutRegardToCase) {
  WriteHostFile(PrefixRoot() + "/drive_c/Program Files/App/Data.BIN", "x");
  EXPECT_EQ(ToHostPath("c:\\PROGRAM FILES\\app\\data.bin"),
            PrefixRoot() + "/drive_c/Program Files/App/Data.BIN");
  // A missing component and everything after it are kept as written.
  EXPECT_EQ(ToHostPath("C:\\program files\\New\\Sub"),
            PrefixRoot() + "/drive_c/Program Files/New/Sub");
}

TEST_F(Prefix, MapsHostPathsBackToWindowsPaths) {
  EXPECT_EQ(ToWindowsPath(PrefixRoot() + "/drive_c/Windows/x.dll"), "C:\\Windows\\x.dll");
  EXPECT_EQ(ToWindowsPath(PrefixRoot() + "/drive_c"), "C:\\");
  EXPECT_EQ(ToWindowsPath("/usr/bin/env"), "Z:\\usr\\bin\\env");
  EXPECT_EQ(ToHostPath(ToWindowsPath("/usr/bin/env")), PrefixRoot() + "/drive_z/usr/bin/env");
  EXPECT_TRUE(HostExists(ToHostPath("Z:\\usr\\bin\\env")));
}

// The lookup keeps what it learned: own creations, renames and deletions are seen at once, and
// a folder is listed at most once however many names are looked up in it.
TEST_F(Prefix, TheLookupSeesOwnChangesWithoutListingFoldersAgain) {
  ASSERT_TRUE(os::CreateDirectory("C:\\Data"));
  ASSERT_TRUE(os::CreateDirectory("c:\\DATA\\Sub"));
  EXPECT_EQ(ToHostPath("C:\\data\\sub"), PrefixRoot() + "/drive_c/Data/Sub");
  const size_t before = FolderListings();
  for (int i = 0; i < 20; ++i) {
    const std::string name = "C:\\Data\\Sub\\File" + std::to_string(i) + ".TXT";
    ASSERT_TRUE(File::Open(name, FileMode::CreateAlways).has_value()) << name;
    EXPECT_EQ(ToHostPath("c:\\data\\SUB\\file" + std::to_string(i) + ".txt"),
              PrefixRoot() + "/drive_c/Data/Sub/File" + std::to_string(i) + ".TXT");
  }
  // The first new name needed Sub's listing; everything after that came from it.
  EXPECT_LE(FolderListings() - before, 1u);

  ASSERT_TRUE(MoveFile("C:\\Data\\Sub\\File0.TXT", "C:\\Data\\Sub\\Renamed.txt"));
  EXPECT_EQ(ToHostPath("C:\\DATA\\SUB\\RENAMED.TXT"),
            PrefixRoot() + "/drive_c/Data/Sub/Renamed.txt");
  EXPECT_EQ(ToHostPath("C:\\Data\\Sub\\file0.txt"), PrefixRoot() + "/drive_c/Data/Sub/file0.txt");
  ASSERT_TRUE(DeleteFile("C:\\Data\\Sub\\renamed.TXT"));
  EXPECT_FALSE(HostExists(PrefixRoot() + "/drive_c/Data/Sub/Renamed.txt"));
  EXPECT_EQ(ToHostPath("C:\\Data\\Sub\\RENAMED.txt"),
            PrefixRoot() + "/drive_c/Data/Sub/RENAMED.txt");

  // A folder removed and made again in another case is found under its new name.
  for (int i = 1; i < 20; ++i) {
    ASSERT_TRUE(DeleteFile("C:\\Data\\Sub\\File" + std::to_string(i) + ".txt"));
  }
  ASSERT_TRUE(RemoveDirectory("C:\\Data\\Sub"));
  ASSERT_TRUE(CreateDirectory("C:\\Data\\SUB2"));
  ASSERT_TRUE(MoveFile("C:\\Data\\SUB2", "C:\\Data\\sub"));
  EXPECT_EQ(ToHostPath("C:\\Data\\Sub\\x"), PrefixRoot() + "/drive_c/Data/sub/x");
  EXPECT_EQ(test::ListHostFolder(PrefixRoot() + "/drive_c/Data"), std::vector<std::string>{"sub"});
}

}  // namespace
}  // namespace kx::os::posix

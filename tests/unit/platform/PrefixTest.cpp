// The prefix: seeding, the mapping between Windows paths and host paths, and the prefix as a
// boundary (drives that exist, the host only when asked for, the setup module's read-only drive).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/posix/NameCache.h"
#include "platform/posix/Prefix.h"
#include "support/TestSupport.h"

namespace kx::os::posix {
namespace {

using test::HostExists;
using test::ReadHostFile;
using test::ScopedEnv;
using test::WriteHostFile;

class Prefix : public test::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    // The program's own folder (the test's) is then no drive of the prefix.
    SetProgramImage(Host("C:\\Windows\\test.exe"));
  }
  void TearDown() override {
    SetProgramImage("");
    if (!previous_.empty()) std::filesystem::current_path(previous_);
    PrefixTest::TearDown();
  }
  void ChangeFolder(const std::string& host) {
    if (previous_.empty()) previous_ = std::filesystem::current_path();
    std::filesystem::create_directories(host);
    std::filesystem::current_path(host);
  }
  std::filesystem::path previous_;
};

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
  // The host is no drive of a new prefix.
  EXPECT_FALSE(HostExists(PrefixRoot() + "/drive_z"));
}

TEST_F(Prefix, MapsDrivesThatExistAndSeparators) {
  EXPECT_EQ(ToHostPath("C:\\new\\file.txt"), PrefixRoot() + "/drive_c/new/file.txt");
  EXPECT_EQ(ToHostPath("C:\\"), PrefixRoot() + "/drive_c");
  EXPECT_EQ(ToHostPath("C:\\a\\..\\..\\b"), PrefixRoot() + "/drive_c/b");
  EXPECT_FALSE(MapPath("d:/x"));
  ASSERT_TRUE(std::filesystem::create_directory(PrefixRoot() + "/drive_d"));
  EXPECT_EQ(ToHostPath("d:/x"), PrefixRoot() + "/drive_d/x");
  EXPECT_EQ(MapPath("D:\\x", Access::Write), PrefixRoot() + "/drive_d/x");
}

TEST_F(Prefix, FindsExistingComponentsWithoutRegardToCase) {
  WriteHostFile(PrefixRoot() + "/drive_c/Program Files/App/Data.BIN", "x");
  EXPECT_EQ(ToHostPath("c:\\PROGRAM FILES\\app\\data.bin"),
            PrefixRoot() + "/drive_c/Program Files/App/Data.BIN");
  // A missing component and everything after it are kept as written.
  EXPECT_EQ(ToHostPath("C:\\program files\\New\\Sub"),
            PrefixRoot() + "/drive_c/Program Files/New/Sub");
}

TEST_F(Prefix, RefusesPathsThatLeaveTheDrives) {
  const char* const paths[] = {
      "",                  // nothing
      "/etc/hosts",        // Linux
      "/tmp/x",            //
      "\\\\host\\share",   // UNC
      "//host/share/x",    //
      "\\/host/x",         //
      "\\\\.\\C:\\x",      // devices
      "\\\\?\\C:\\x",      //
      "\\\\?\\UNC\\h\\s",  //
      "Q:\\x",             // a drive without a folder
      "Q:\\..\\x",         //
      "q:x",               //
      "Z:\\tmp\\x",        // the host, not asked for
      "1:\\x",             // no drive letter
      "C:\\a:b",           // characters Windows refuses
      "C:\\a<b",           //
      "C:\\a>b",           //
      "C:\\a|b",           //
      "C:\\a\"b",          //
      "C:\\a*",            //
      "C:\\a?",            //
      "C:\\a\x01",         //
      "C:\\a\tb",          //
  };
  const std::string hostTarget = dir_ / "target";
  std::vector<std::string> all(std::begin(paths), std::end(paths));
  all.push_back(hostTarget);
  for (const std::string& path : all) {
    EXPECT_FALSE(MapPath(path)) << path;
    EXPECT_FALSE(MapPath(path, Access::Write)) << path;
    EXPECT_EQ(GetFileAttributes(path), FileAttr::Invalid) << path;
    EXPECT_FALSE(CreateDirectory(path)) << path;
    EXPECT_FALSE(File::Open(path, FileMode::CreateAlways)) << path;
  }
  EXPECT_THROW(ToHostPath("/etc/hosts"), std::exception);
  // Nothing was made on the way: no new drive, no host file.
  EXPECT_EQ(test::ListHostFolder(PrefixRoot()), std::vector<std::string>{"drive_c"});
  EXPECT_FALSE(HostExists(hostTarget));
}

TEST_F(Prefix, RootedAndRelativePathsAreOnTheCurrentDriveAndFolder) {
  // Outside the prefix the current folder is the root of C:.
  ChangeFolder(dir_ / "elsewhere");
  EXPECT_EQ(CurrentFolder(), "C:\\");
  EXPECT_EQ(GetCurrentDirectory(), "C:\\");
  EXPECT_EQ(ToHostPath("\\tmp\\x"), PrefixRoot() + "/drive_c/tmp/x");
  EXPECT_EQ(ToHostPath("tmp\\x"), PrefixRoot() + "/drive_c/tmp/x");
  EXPECT_EQ(ToHostPath("..\\..\\x"), PrefixRoot() + "/drive_c/x");
  // Inside, it is the folder the host is in.
  ChangeFolder(PrefixRoot() + "/drive_c/Work");
  EXPECT_EQ(CurrentFolder(), "C:\\Work");
  EXPECT_EQ(ToHostPath("x"), PrefixRoot() + "/drive_c/Work/x");
  EXPECT_EQ(ToHostPath("C:y"), PrefixRoot() + "/drive_c/Work/y");
  EXPECT_EQ(ToHostPath("\\x"), PrefixRoot() + "/drive_c/x");
  EXPECT_EQ(ToHostPath("..\\..\\..\\x"), PrefixRoot() + "/drive_c/x");
}

TEST_F(Prefix, TheHostIsADriveOnlyWhenAskedFor) {
  EXPECT_FALSE(ToWindowsPath("/usr/bin/env"));
  {
    const ScopedEnv host("KX_HOST_DRIVE", "Z");
    EXPECT_EQ(ToWindowsPath("/usr/bin/env"), "Z:\\usr\\bin\\env");
    EXPECT_EQ(MapPath("z:\\usr\\bin\\env"), "/usr/bin/env");
    EXPECT_EQ(MapPath("Z:\\..\\etc\\hosts"), "/etc/hosts");
    EXPECT_EQ(MapPath("Z:\\tmp\\x", Access::Write), "/tmp/x");
    // Prefix drives still come first, and Linux syntax stays refused.
    EXPECT_EQ(ToWindowsPath(PrefixRoot() + "/drive_c/x"), "C:\\x");
    EXPECT_FALSE(MapPath("/usr/bin/env"));
    // From a host folder outside the prefix, that folder is current.
    ChangeFolder(dir_ / "work");
    EXPECT_EQ(CurrentFolder(), *ToWindowsPath(dir_ / "work"));
  }
  {
    const ScopedEnv host("KX_HOST_DRIVE", "y:");
    EXPECT_EQ(ToWindowsPath("/usr"), "Y:\\usr");
  }
  for (const char* ignored : {"C", "ZZ", "1", ""}) {
    const ScopedEnv host("KX_HOST_DRIVE", ignored);
    EXPECT_FALSE(ToWindowsPath("/usr/bin/env")) << ignored;
    EXPECT_EQ(ToHostPath("C:\\x"), PrefixRoot() + "/drive_c/x") << ignored;
  }
}

TEST_F(Prefix, TheSetupModulesFolderIsAReadOnlyDriveOfItsOwn) {
  const std::string folder = dir_ / "downloads";
  WriteHostFile(folder + "/Setup.exe", "module");
  WriteHostFile(folder + "/components/a.stg", "storage");
  SetProgramImage(folder + "/Setup.exe");
  EXPECT_EQ(GetModuleFileName(), "D:\\Setup.exe");
  EXPECT_EQ(MapPath("d:\\setup.EXE"), folder + "/Setup.exe");
  EXPECT_EQ(MapPath("D:\\..\\..\\components\\A.STG"), folder + "/components/a.stg");
  EXPECT_EQ(ToWindowsPath(folder + "/components"), "D:\\components");
  // Read, never written.
  EXPECT_TRUE(File::Open("D:\\Setup.exe", FileMode::OpenRead));
  EXPECT_FALSE(MapPath("D:\\Setup.exe", Access::Write));
  EXPECT_FALSE(File::Open("D:\\Setup.exe", FileMode::CreateAlways));
  EXPECT_FALSE(File::Open("D:\\Setup.exe", FileMode::OpenReadWrite));
  EXPECT_FALSE(File::Open("D:\\new.txt", FileMode::CreateAlways));
  EXPECT_FALSE(DeleteFile("D:\\Setup.exe"));
  EXPECT_FALSE(SetFileAttributes("D:\\Setup.exe", FileAttr::Hidden));
  EXPECT_FALSE(MoveFile("D:\\Setup.exe", "C:\\Setup.exe"));
  EXPECT_FALSE(MoveFile("C:\\Windows", "D:\\Windows"));
  EXPECT_FALSE(CreateDirectory("D:\\sub"));
  EXPECT_FALSE(RemoveDirectory("D:\\components"));
  EXPECT_EQ(ReadHostFile(folder + "/Setup.exe"), "module");
  EXPECT_EQ(test::ListHostFolder(folder), (std::vector<std::string>{"Setup.exe", "components"}));
  // The drive takes the first letter that is free.
  ASSERT_TRUE(std::filesystem::create_directory(PrefixRoot() + "/drive_d"));
  EXPECT_EQ(GetModuleFileName(), "E:\\Setup.exe");
  EXPECT_EQ(MapPath("D:\\Setup.exe"), PrefixRoot() + "/drive_d/Setup.exe");
  // A module inside the prefix needs no drive of its own.
  WriteHostFile(Host("C:\\Setup\\setup.exe"), "module");
  SetProgramImage(Host("C:\\Setup\\setup.exe"));
  EXPECT_EQ(GetModuleFileName(), "C:\\Setup\\setup.exe");
  EXPECT_FALSE(MapPath("E:\\Setup.exe"));
}

TEST_F(Prefix, TheHostRootLinkOfEarlierVersionsIsRemoved) {
  const std::string root = dir_ / "old";
  std::filesystem::create_directories(root + "/drive_c");
  ASSERT_EQ(symlink("/", (root + "/drive_z").c_str()), 0);
  ASSERT_EQ(symlink(dir_.Path().c_str(), (root + "/drive_y").c_str()), 0);  // the user's own
  const ScopedEnv prefix("KX_PREFIX", root);
  EnsurePrefix();
  EXPECT_FALSE(HostExists(root + "/drive_z"));
  EXPECT_FALSE(MapPath("Z:\\etc\\hosts"));
  EXPECT_EQ(MapPath("Y:\\old"), root + "/drive_y/old");
}

TEST_F(Prefix, AProcessThatAcceptsHostPathsTakesThemAsGiven) {
  UseHostPaths();
  ChangeFolder(dir_ / "work");
  EXPECT_EQ(MapPath("/etc/hosts"), "/etc/hosts");
  EXPECT_EQ(MapPath("../out/x", Access::Write),
            std::filesystem::current_path().string() + "/../out/x");
  // Windows paths keep their rules.
  EXPECT_EQ(MapPath("C:\\x"), PrefixRoot() + "/drive_c/x");
  EXPECT_FALSE(MapPath("Q:\\x"));
  EXPECT_FALSE(MapPath("\\\\host\\share\\x"));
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

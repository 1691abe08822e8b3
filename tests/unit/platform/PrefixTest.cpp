// The prefix: seeding and the mapping between Windows paths and host paths.
#include <gtest/gtest.h>

#include "platform/Folders.h"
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

}  // namespace
}  // namespace kx::os::posix

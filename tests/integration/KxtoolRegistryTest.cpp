// kxtool reg and kxtool reboot run as programs: what they print, their errors and exit codes.
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Registry.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace kx::test {
namespace {

using namespace std::string_literals;

class KxtoolRegistry : public PrefixTest {
 protected:
  static ChildResult Kxtool(const std::vector<std::string>& args) {
    return RunChild(std::string(KX_BIN_DIR) + "/kxtool", args);
  }
};

TEST_F(KxtoolRegistry, RegPrintsOneKeyOrAnError) {
  auto key = os::RegKey::Create(os::RootKey::LocalMachine, "Software\\Vendor\\App");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->Set("Path", os::RegType::Sz, "C:\\Program Files\\App\0"s));
  ASSERT_TRUE(key->Set("Version", os::RegType::Dword, "\x02\x01\0\0"s));

  const ChildResult one = Kxtool({"reg", "HKLM\\software\\vendor"});
  EXPECT_EQ(one.exitCode, 0);
  EXPECT_EQ(one.out,
            "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\App]\n"
            "\"Path\"=\"C:\\\\Program Files\\\\App\"\n"
            "\"Version\"=dword:00000102\n\n");

  const ChildResult all = Kxtool({"reg"});
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_EQ(all.out.rfind("REGEDIT4\n\n[HKEY_CLASSES_ROOT]\n", 0), 0u);
  EXPECT_NE(all.out.find("\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n"), std::string::npos);
  EXPECT_NE(all.out.find(one.out.substr(10)), std::string::npos);

  const ChildResult missing = Kxtool({"reg", "HKEY_LOCAL_MACHINE\\Software\\Nope"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "kxtool: registry key HKEY_LOCAL_MACHINE\\Software\\Nope does not exist\n");
  const ChildResult noRoot = Kxtool({"reg", "Software\\Vendor"});
  EXPECT_EQ(noRoot.exitCode, 2);
  EXPECT_EQ(noRoot.err.rfind("kxtool: 'Software\\Vendor' does not start with a root key", 0), 0u);
  const ChildResult extra = Kxtool({"reg", "HKLM", "extra"});
  EXPECT_EQ(extra.exitCode, 2);
  EXPECT_EQ(extra.err, "kxtool: usage: kxtool reg [KEY]\n");
  const ChildResult help = Kxtool({"reg", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: kxtool reg [KEY]"), std::string::npos);
}

TEST_F(KxtoolRegistry, RebootPrintsEachOperationAndFailsWhenOneFailed) {
  WriteHostFile(Host("C:\\App\\qv~00000.tmp"), "new");
  WriteHostFile(Host("C:\\App\\app.dll"), "old");
  ASSERT_TRUE(os::MoveFileEx("C:\\App\\qv~00000.tmp", "C:\\App\\app.dll",
                             os::MoveFlags::ReplaceExisting | os::MoveFlags::DelayUntilReboot));
  ASSERT_TRUE(os::MoveFileEx("C:\\App\\lost.tmp", "", os::MoveFlags::DelayUntilReboot));
  WriteHostFile(Host("C:\\Windows\\WININIT.INI"), "[rename]\r\nNUL=C:\\App\\app.dll\r\n");

  const ChildResult first = Kxtool({"reboot"});
  EXPECT_EQ(first.exitCode, 1);
  EXPECT_EQ(first.out,
            "replace C:\\App\\qv~00000.tmp -> C:\\App\\app.dll\n"
            "delete C:\\App\\app.dll\n");
  EXPECT_EQ(first.err, "kxtool: cannot delete C:\\App\\lost.tmp: the file does not exist\n");
  EXPECT_FALSE(os::FileExists("C:\\App\\app.dll"));

  const ChildResult second = Kxtool({"reboot"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, "");
}

}  // namespace
}  // namespace kx::test

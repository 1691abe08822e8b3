// What kxtool and stgtool say when their input is wrong: one exact line on stderr for each kind of
// fault (a missing file, no module, a module without a setup, an archive cut short, a body that
// does not unpack, a wrong password, a folder that cannot be made), and the exit code.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/SetupResources.h"
#include "archive/kxHeader.h"
#include "support/ChildProcess.h"
#include "support/ComponentFixtures.h"
#include "support/SetupRunner.h"

namespace kx {
namespace {

using test::ArchivePlan;
using test::ChildResult;
using test::ReadHostFile;
using test::WriteHostFile;

class ToolMessages : public test::SetupTest {
 protected:
  ChildResult Tool(const std::string& tool, const std::vector<std::string>& args) {
    return test::RunChild(test::BinPath(tool), args, {"KX_PREFIX=" + PrefixRoot(), "KX_PASSWORD="},
                          dir_.Path());
  }
  // A setup with one stored and one packed file, as the tests damage it.
  static ArchivePlan Plan() {
    ArchivePlan plan;
    plan.files = {{"stored.txt", std::string(3000, 's'), false, 0},
                  {"packed.txt", test::NoiseBytes(3000), true, -1}};
    plan.settings = [](TKXHeaderSL& h) { h.Folders = {"C:\\App"}; };
    return plan;
  }
};

TEST_F(ToolMessages, KxtoolNamesEachKindOfFault) {
  const std::string archive = test::BuildArchive(Plan());
  const std::string setup = test::BuildModuleWithArchive(archive);
  WriteHostFile(dir_ / "notes.txt", "plain text\n");
  WriteHostFile(dir_ / "lib.dll", ReadHostFile(std::string(KX_TEST_DATA_DIR) + "/pe/resonly.dll"));
  WriteHostFile(dir_ / "cut.exe", setup.substr(0, setup.size() / 2));
  WriteHostFile(dir_ / "header.exe", test::BuildModuleWithArchive(archive.substr(0, 3)));
  WriteHostFile(dir_ / "bodies.exe",
                test::BuildModuleWithArchive(archive.substr(0, archive.size() - 10)));
  std::string corrupt = archive;
  corrupt[corrupt.size() - 1500] ^= 0x5A;  // inside the packed body
  WriteHostFile(dir_ / "corrupt.exe", test::BuildModuleWithArchive(corrupt));
  ArchivePlan protectedPlan = Plan();
  protectedPlan.password = "secret";
  protectedPlan.options = Option::PasswordProtected;
  WriteHostFile(dir_ / "protected.exe", test::BuildSetupModule(protectedPlan));

  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"test", "nosuch.exe"}, "kxtool: cannot open nosuch.exe: No such file or directory\n"},
      {{"list", "notes.txt"}, "kxtool: notes.txt is not a Windows module\n"},
      {{"list", "cut.exe"},
       "kxtool: cut.exe is a damaged Windows module: Invalid PE image: section 0 (.rsrc) extends "
       "past the end of the file\n"},
      {{"test", "lib.dll"}, "kxtool: " + NoArchiveMessage("lib.dll") + "\n"},
      {{"test", "header.exe"},
       "kxtool: header.exe: invalid archive in KX_STORAGE: the archive ends inside this field "
       "(check length, offset 2)\n"},
      {{"test", "bodies.exe"},
       "kxtool: packed.txt: the archive ends inside this body (3001 of 3011 bytes present) (body "
       "of file 1, offset 3691)\n"},
      {{"extract", "corrupt.exe", "-d", "out"},
       "kxtool: packed.txt: corrupt compressed data (body of file 1, offset 3691)\n"},
      {{"test", "protected.exe", "--password", "wrong"}, "kxtool: protected.exe: wrong password\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const ChildResult r = Tool("kxtool", c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(ToolMessages, KxtoolExtractMakesEveryFolderFirstOrSaysOnceWhyItCannot) {
  WriteHostFile(dir_ / "setup.exe", test::BuildSetupModule(Plan()));
  WriteHostFile(dir_ / "file", "in the way");
  WriteHostFile(dir_ / "out/0", "in the way too");
  struct Case {
    const char* dir;
    std::string err;
  } cases[] = {
      {"file/sub", "kxtool: cannot create the folder file/sub: Not a directory\n"},
      {"out", "kxtool: cannot create the folder out/0: Not a directory\n"},
  };
  for (const Case& c : cases) {
    const ChildResult r = Tool("kxtool", {"extract", "setup.exe", "-d", c.dir});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(test::HostExists(dir_ / "out/packed.txt"));  // nothing was written
}

TEST_F(ToolMessages, KxtoolTestChecksWhatTheSetupReliesOn) {
  ArchivePlan plan = Plan();
  plan.messages.resize(21);
  plan.files.push_back(
      {"setup.inf", "[HKEY_LOCAL_MACHINE]\r\nSoftware\\Trap=C:\\Trap\r\n", true, 0});
  plan.options = Option::DialogLibrary;
  plan.settings = [](TKXHeaderSL& h) {
    h.Folders = {"C:\\App"};
    h.SetupInfIndex = 2;
    h.ComponentNames = {"Runtime"};
    h.ComponentManifest = {"[Runtime]", "FileCount=2", "File1=C:\\rt.dll",
                           "LocalAddress=C:\\rt.stg"};
  };
  WriteHostFile(dir_ / "setup.exe", test::BuildSetupModule(plan));
  const ChildResult r = Tool("kxtool", {"test", "setup.exe"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "3 files, 3 ok, 0 failed\n4 problems in the setup\n");
  EXPECT_EQ(
      r.err,
      "kxtool: the message table has 21 lines; a setup has the 22 lines 0 to 21\n"
      "kxtool: its options ask for the DIALOGS resource, which the module does not have\n"
      "kxtool: setup INF setup.inf line 2 [HKEY_LOCAL_MACHINE] \"Software\\Trap=C:\\Trap\": no "
      "\"=\" after the first \":\", which ends the key path (data with a \":\" and no value "
      "name is written KEY:=DATA)\n"
      "kxtool: component manifest line 2 [Runtime] \"FileCount=2\": FileCount is 2, but there "
      "is no File2: the component would always be needed\n");
}

TEST_F(ToolMessages, KxtoolTestNoticesALineBreakInAMessage) {
  ArchivePlan plan = Plan();
  plan.messages[5] = "Browse\nfor Folder";  // as a changed byte would split it
  WriteHostFile(dir_ / "setup.exe", test::BuildSetupModule(plan));
  const ChildResult r = Tool("kxtool", {"test", "setup.exe"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "kxtool: the message table has 23 lines; a setup has the 22 lines 0 to 21\n");
}

TEST_F(ToolMessages, StgtoolNamesEachKindOfFault) {
  const std::string storage = test::BuildStorage({{"a.dll", test::NoiseBytes(5000)}});
  WriteHostFile(dir_ / "a.stg", storage);
  WriteHostFile(dir_ / "cut.stg", storage.substr(0, 3000));
  WriteHostFile(dir_ / "notes.txt", std::string(300, 'x'));
  WriteHostFile(dir_ / "file", "in the way");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"list", "nosuch.stg"}, "stgtool: nosuch.stg: storage file does not exist\n"},
      {{"list", "."}, "stgtool: cannot open .: not a file\n"},
      {{"test", "notes.txt"}, "stgtool: notes.txt: not a storage file or damaged header\n"},
      {{"test", "cut.stg"},
       "stgtool: cut.stg: not a storage file or damaged header: the file ends at byte 3000, before "
       "its directory at offset 5214\n"},
      {{"extract", "a.stg", "-d", "file/sub"},
       "stgtool: cannot create the folder file/sub: Not a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const ChildResult r = Tool("stgtool", c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace kx

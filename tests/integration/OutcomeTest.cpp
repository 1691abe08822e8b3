// How a kxsetup run ends, for whoever runs it: the exit code, the line on stderr that says why,
// and the transcript's last line with the outcome and the reason.
#include <gtest/gtest.h>

#include "archive/SetupResources.h"
#include "archive/kxHeader.h"
#include "support/SetupRunner.h"

namespace kx {
namespace {

using test::ArchivePlan;
using test::ReadHostFile;
using test::SetupResult;
using test::WriteHostFile;

class Outcome : public test::SetupTest {
 protected:
  // The last line kxsetup wrote on stderr, without its line end.
  static std::string LastErrLine(const SetupResult& r) {
    std::string err = r.err;
    if (!err.empty() && err.back() == '\n') err.pop_back();
    return err.substr(err.find_last_of('\n') + 1);
  }
  static void ExpectEnd(const SetupResult& r, int code, const std::string& outcome,
                        const std::string& reason) {
    EXPECT_EQ(r.exitCode, code) << r.err;
    EXPECT_EQ(r.end.Field("outcome"), outcome) << r.end.line;
    EXPECT_EQ(r.end.Field("code"), std::to_string(code)) << r.end.line;
    EXPECT_EQ(r.end.Field("reason"), reason) << r.end.line;
    if (code == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(LastErrLine(r), "kxsetup: " + reason) << r.err;
    }
  }
};

TEST_F(Outcome, AModuleThatHoldsNoSetupIsNamedWithWhatIsWrong) {
  const std::string setup = test::BuildSetupModule(ArchivePlan());
  WriteHostFile(dir_ / "notes.txt", "plain text\n");
  WriteHostFile(dir_ / "resonly.dll",
                ReadHostFile(std::string(KX_TEST_DATA_DIR) + "/pe/resonly.dll"));
  // Cut inside the DOS header, inside the PE headers, and inside the resource section.
  WriteHostFile(dir_ / "cut1.exe", setup.substr(0, 1));
  WriteHostFile(dir_ / "cut100.exe", setup.substr(0, 100));
  WriteHostFile(dir_ / "cutmid.exe", setup.substr(0, setup.size() / 2));
  WriteHostFile(dir_ / "cutend.exe", setup.substr(0, setup.size() - 1));
  struct Case {
    std::string module;
    std::string reason;
  } cases[] = {
      {"nosuch.exe", "cannot open nosuch.exe: No such file or directory"},
      {dir_.Path(), "cannot open " + dir_.Path() + ": not a file"},
      {"notes.txt", "notes.txt is not a Windows module"},
      {test::BinPath("kxsetup"), test::BinPath("kxsetup") + " is not a Windows module"},
      {"resonly.dll", NoArchiveMessage("resonly.dll")},
      {"cut1.exe", "cut1.exe is not a Windows module"},
      {"cut100.exe",
       "cut100.exe is a damaged Windows module: Invalid PE image: the optional header lies "
       "outside the file"},
      {"cutmid.exe",
       "cutmid.exe is a damaged Windows module: Invalid PE image: section 0 (.rsrc) extends past "
       "the end of the file"},
      {"cutend.exe",
       "cutend.exe is a damaged Windows module: Invalid PE image: section 0 (.rsrc) extends past "
       "the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    const SetupResult r = RunSetup(c.module, "");
    EXPECT_EQ(r.Kinds(), "");
    ExpectEnd(r, 1, "aborted", c.reason);
  }
}

TEST_F(Outcome, AnArchiveCutShortIsReportedWithTheFieldAndTheOffset) {
  ArchivePlan plan;
  plan.messages[3] = "";
  plan.files = {{"a.txt", std::string(5000, 'a'), false}};
  const std::string archive = test::BuildArchive(plan);
  const auto moduleWith = [&](const std::string& bytes) {
    const std::string path = dir_ / ("cut" + std::to_string(++modules_) + ".exe");
    WriteHostFile(path, test::BuildModuleWithArchive(bytes));
    return path;
  };
  // In the header: the setup says "Invalid file format." and names the field.
  SetupResult r = RunSetup(moduleWith(archive.substr(0, 10)), "box ok\n");
  EXPECT_EQ(r.Kinds(), "box");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.end.Field("outcome"), "aborted");
  EXPECT_EQ(r.end.Field("reason").rfind("invalid archive in KX_STORAGE: ", 0), 0u) << r.end.line;
  EXPECT_NE(r.end.Field("reason").find("offset "), std::string::npos) << r.end.line;
  EXPECT_EQ(LastErrLine(r), "kxsetup: " + r.end.Field("reason"));

  // In the body: the file's error box, answered Abort, stops the extraction.
  r = RunSetup(moduleWith(archive.substr(0, archive.size() - 100)),
               "progress run\nbox abort\nmessage ok\n");
  EXPECT_EQ(r.Kinds(), "box progress message");
  EXPECT_EQ(r.exitCode, 1);
  const std::string reason = r.end.Field("reason");
  EXPECT_EQ(reason.rfind("the extraction stopped at file 0 (", 0), 0u) << reason;
  EXPECT_NE(reason.find("(body of file 0, offset "), std::string::npos) << reason;
  EXPECT_EQ(LastErrLine(r), "kxsetup: " + reason);
}

TEST_F(Outcome, EveryWayASetupEndsHasItsCodeAndReason) {
  const std::string kTrapInf =
      "[HKEY_LOCAL_MACHINE]\r\nSoftware\\Good=yes\r\nSoftware\\Trap=C:\\Trap\r\n";
  struct Case {
    const char* what;
    uint16_t options;
    std::string license;
    bool inf;
    std::string answers;
    int code;
    std::string outcome;
    std::string reason;
  } cases[] = {
      {"completed", 0, "", false, "confirm yes\nprogress run\nmessage ok\n", 0, "completed", ""},
      {"declined", 0, "", false, "confirm no\n", 1, "aborted",
       "the user declined the welcome question"},
      {"licence declined", 0, "Terms", false, "confirm yes\nlicense no\nmessage ok\n", 1, "aborted",
       "the user declined the licence"},
      {"password cancelled", Option::PasswordProtected, "", false,
       "confirm yes\npassword cancel\nmessage ok\n", 1, "aborted",
       "the user cancelled the password dialog"},
      {"folder cancelled", Option::AskTargetFolder, "", false,
       "confirm yes\nfolder cancel\nbox yes\nmessage ok\n", 1, "aborted",
       "the user cancelled the choice of the target folder"},
      {"extraction cancelled", Option::UseDefaultFolder, "", false,
       "confirm yes\nprogress cancel 0\nmessage ok\n", 1, "aborted",
       "the user cancelled the extraction after file 0 (C:\\Target\\a.txt)"},
      {"failed INF line", Option::UseDefaultFolder, "", true,
       "confirm yes\nprogress run\nmessage ok\n", 1, "aborted",
       "setup INF line 3 [HKEY_LOCAL_MACHINE] \"Software\\Trap=C:\\Trap\": no \"=\" after the "
       "first \":\", which ends the key path (data with a \":\" and no value name is written "
       "KEY:=DATA)"},
      {"answer of another kind", 0, "", false, "license yes\nprogress run\nmessage ok\n", 2,
       "interface",
       "the answers did not fit the dialogs: " + (dir_ / "answers.txt") +
           ":1: \"license yes\" does not answer the "
           "confirmation \"Welcome to Test Setup\" (a \"confirm\" line was expected); answered No"},
      {"answer left over", 0, "", false, "confirm yes\nprogress run\nmessage ok\nmessage ok\n", 2,
       "interface",
       "the answers did not fit the dialogs: " + (dir_ / "answers.txt") +
           ":4: answer not used: "
           "\"message ok\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchivePlan plan;
    plan.options = c.options;
    plan.password = (c.options & Option::PasswordProtected) ? "secret" : "";
    plan.messages[20] = c.license;
    plan.files = {{"a.txt", "alpha"}};
    if (c.inf) plan.files.push_back({"setup.inf", kTrapInf});
    plan.settings = [&](TKXHeaderSL& h) {
      h.DefaultFolder = "C:\\Target";
      if (c.inf) h.SetupInfIndex = 1;
    };
    const SetupResult r = RunSetup(MakeModule(plan), c.answers);
    ExpectEnd(r, c.code, c.outcome, c.reason);
  }
}

TEST_F(Outcome, AVetoNamesTheHook) {
  ArchivePlan plan;
  plan.options = Option::ClientPlugin | Option::UseDefaultFolder;
  plan.messages[3] = "";
  plan.files = {{"a.txt", "alpha"}};
  plan.settings = [](TKXHeaderSL& h) { h.DefaultFolder = "C:\\Target"; };
  WriteHostFile(dir_ / "plugin.txt", "veto BeforeExtractFiles\n");
  const SetupResult r = RunSetup(
      MakeModule(plan, test::BinPath("testplugin.so")), "",
      {"KX_TEST_PLUGIN=" + (dir_ / "plugin.txt"), "KX_TEST_PLUGIN_LOG=" + (dir_ / "plugin.log")});
  EXPECT_EQ(r.Kinds(), "");
  ExpectEnd(r, 1, "aborted", "the plug-in's BeforeExtractFiles hook returned false (a veto)");
}

}  // namespace
}  // namespace kx

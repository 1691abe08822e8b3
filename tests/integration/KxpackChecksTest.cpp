// kxpack's care for its inputs and for what the setup will read: it never writes its output over
// a file the build reads, and it checks the setup INF and the component manifest with the
// setup's own readers (--no-check makes their problems warnings).
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"
#include "system/Texts.h"

namespace kx {
namespace {

using test::ChildResult;
using test::HostExists;
using test::ReadHostFile;
using test::WriteHostFile;

// Runs kxpack from KX_BIN_DIR inside the temporary folder with KX_PASSWORD set empty, so relative
// arguments name files in dir_.
class KxpackChecks : public ::testing::Test {
 protected:
  ChildResult Kxpack(const std::vector<std::string>& args) {
    return test::RunChild(std::string(KX_BIN_DIR) + "/kxpack", args, {"KX_PASSWORD="}, dir_.Path());
  }
  // A project carrying setup.inf and a component with the given manifest.
  void WriteProject(const std::string& inf, const std::string& manifest,
                    const std::string& components = "Runtime\n") {
    WriteHostFile(dir_ / "app.txt", "application");
    WriteHostFile(dir_ / "license.txt", "Terms");
    WriteHostFile(dir_ / "setup.inf", inf);
    WriteHostFile(dir_ / "components.ini", manifest);
    WriteHostFile(dir_ / "p.kxp",
                  "[Setup]\n"
                  "SetupInf = setup.inf\n"
                  "Manifest = components.ini\n"
                  "[Messages]\n"
                  "License = @license.txt\n"
                  "[Folders]\n"
                  "app = C:\\App\n"
                  "[Files]\n"
                  "app.txt = app\n"
                  "setup.inf = app\n"
                  "[Components]\n" +
                      components);
  }
  // An INF and a manifest that pass the checks, for the cases whose problem lies elsewhere.
  static constexpr const char* kGoodInf = "[HKEY_LOCAL_MACHINE]\nSoftware\\App:Folder=C:\\App\n";
  static constexpr const char* kGoodManifest =
      "[Runtime]\nLocalAddress=C:\\rt.stg\nFileCount=1\nFile1=C:\\rt.dll,1.0.0.0\n";
  test::TempDir dir_;
};

TEST_F(KxpackChecks, NeverWritesOverAFileTheBuildReads) {
  WriteProject(kGoodInf, kGoodManifest);
  WriteHostFile(dir_ / "stub.exe", "not even a stub");
  WriteHostFile(dir_ / "pw.txt", "secret\n");
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string what;
  } cases[] = {
      {{"p.kxp", "-o", "p.kxp"}, "p.kxp", "the project file"},
      {{"p.kxp", "-o", "./app.txt"}, "app.txt", "an input (p.kxp:9)"},
      {{"p.kxp", "-o", dir_ / "license.txt"}, "license.txt", "an input (p.kxp:5)"},
      {{"p.kxp", "-o", "components.ini"}, "components.ini", "an input (p.kxp:3)"},
      {{"p.kxp", "-o", "stub.exe", "--stub", "stub.exe"}, "stub.exe", "the stub"},
      {{"p.kxp", "-o", "pw.txt", "--password-file", "pw.txt"}, "pw.txt", "the password file"},
  };
  // Each case names, as the output, a file the build reads. kxpack must exit 1 with the exact
  // message, echo the output as it was typed ("./app.txt" or an absolute path), and leave the
  // file's bytes as they were.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string before = ReadHostFile(dir_ / c.file);
    const ChildResult r = Kxpack(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "kxpack: the output " + c.args[2] + " is " + c.what +
                         ": refusing to write over it\n");
    EXPECT_EQ(ReadHostFile(dir_ / c.file), before);
  }
  // A hard link to an input is the input.
  ASSERT_EQ(link((dir_ / "app.txt").c_str(), (dir_ / "linked.exe").c_str()), 0);
  // link is the POSIX hard-link call, and the second name shares the input's file, so it is
  // refused too. Building new.exe twice then shows that an existing earlier output is not counted
  // as an input.
  EXPECT_EQ(Kxpack({"p.kxp", "-o", "linked.exe"}).exitCode, 1);
  EXPECT_EQ(Kxpack({"p.kxp", "-o", "new.exe", "-q"}).exitCode, 0);
  EXPECT_EQ(Kxpack({"p.kxp", "-o", "new.exe", "-q"}).exitCode, 0)
      << "an earlier output is no input";
}

TEST_F(KxpackChecks, ChecksTheSetupInfAndTheManifestWithTheSetupsReaders) {
  struct Case {
    const char* what;
    std::string inf, manifest, components;
    std::string err;  // the problem lines, before the final one
  } cases[] = {
      {"a line the setup fails on",
       "[HKEY_LOCAL_MACHINE]\nSoftware\\Good=yes\nSoftware\\Trap=C:\\Trap\n", kGoodManifest,
       "Runtime\n",
       "kxpack: " + (dir_ / "setup.inf") +
           ":3: [HKEY_LOCAL_MACHINE] \"Software\\Trap=C:\\Trap\": no \"=\" after the first \":\", "
           "which ends the key path (data with a \":\" and no value name is written KEY:=DATA)\n"},
      {"a bad registry root and a link without target",
       "[HKEY_LOCAL_MACHIN]\nA=1\n[ShellLinks.Desktop]\nApp=<<-x>>\n", kGoodManifest, "Runtime\n",
       "kxpack: " + (dir_ / "setup.inf") +
           ":1: [HKEY_LOCAL_MACHIN] \"[HKEY_LOCAL_MACHIN]\": a section the setup does not know: "
           "it is never read\n"
           "kxpack: " +
           (dir_ / "setup.inf") +
           ":4: [ShellLinks.Desktop] \"App=<<-x>>\": a link without a target\n"},
      {"a manifest section without its keys", kGoodInf,
       "[Runtime]\nLocalAddress=C:\\rt.stg\nFileCount=2\nFile1=C:\\a.dll\n", "Runtime\n",
       "kxpack: " + (dir_ / "components.ini") +
           ":3: [Runtime] \"FileCount=2\": FileCount is 2, but there is no File2: the component "
           "would always be needed\n"},
      {"a component without its section", kGoodInf, kGoodManifest, "Runtime\nOther\n",
       "kxpack: " + (dir_ / "p.kxp") + ":13: component 'Other': the manifest " +
           (dir_ / "components.ini") + " has no section [Other]\n"},
  };
  // Each case runs twice on a freshly written project. Without --no-check it must fail, print the
  // problem lines first with a hint in a later line, and write no output. With --no-check it must
  // succeed, print exactly those lines with "kxpack: " turned into "kxpack: warning: " and no
  // hint, and write out.exe. out.exe is then removed so the next case starts without it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProject(c.inf, c.manifest, c.components);
    ChildResult r = Kxpack({dir_ / "p.kxp", "-o", dir_ / "out.exe", "-q"});
    EXPECT_EQ(r.exitCode, 1);
    // A prefix comparison: the problem lines must come first, and the text after them is checked
    // only for the hint.
    ASSERT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_NE(r.err.find("--no-check builds the setup anyway"), std::string::npos) << r.err;
    EXPECT_FALSE(HostExists(dir_ / "out.exe"));

    r = Kxpack({dir_ / "p.kxp", "-o", dir_ / "out.exe", "-q", "--no-check"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, ReplaceAll(c.err, "kxpack: ", "kxpack: warning: "));
    EXPECT_TRUE(HostExists(dir_ / "out.exe"));
    test::RemoveTree(dir_ / "out.exe");
  }
}

TEST_F(KxpackChecks, MessageLinesAreTheSetups) {
  WriteProject(kGoodInf, kGoodManifest);
  std::string project = ReadHostFile(dir_ / "p.kxp");
  project.replace(project.find("[Messages]\n"), 11,
                  "[Messages]\nLine21 = Copy%d\nLine22 = extra\n");
  WriteHostFile(dir_ / "p.kxp", project);
  const ChildResult r = Kxpack({"p.kxp", "-o", "out.exe"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "kxpack: p.kxp:6: unknown message line 'Line22' (the lines are 0 to 21)\n");
}

}  // namespace
}  // namespace kx

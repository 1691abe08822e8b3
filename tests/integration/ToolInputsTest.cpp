// The tools with what they must not trust or show: passwords out of sight of other users (a
// file, the environment, a prompt without echo on the terminal) and texts of setups and storages
// whose control characters would drive the terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "archive/kxHeader.h"
#include "base/Stream.h"
#include "streams/qvFileStgWriter.h"
#include "support/ArchiveBuilder.h"
#include "support/ChildProcess.h"
#include "support/PtyChild.h"
#include "support/SetupRunner.h"
#include "support/TestSupport.h"

namespace kx {
namespace {

using test::ChildResult;
using test::PtyChild;
using test::ReadHostFile;
using test::WriteHostFile;

// Fixture for the command-line tools. Tool passes KX_PREFIX and an empty KX_PASSWORD, then appends
// the case's own entries after these.
class ToolInputs : public test::PrefixTest {
 protected:
  ChildResult Tool(const std::string& tool, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"KX_PREFIX=" + PrefixRoot(), "KX_PASSWORD="};
    all.insert(all.end(), env.begin(), env.end());
    return test::RunChild(test::BinPath(tool), args, all);
  }
  // The tool on a terminal of its own, with KX_PASSWORD unset.
  static int OnTerminal(const std::string& tool, const std::vector<std::string>& args) {
    unsetenv("KX_PASSWORD");
    std::vector<std::string> all = {tool};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(test::BinPath(tool).c_str(), argv.data());
    return 127;
  }
  // A setup protected by the password "Right" with three small files.
  std::string ProtectedSetup() {
    test::ArchivePlan plan;
    plan.options = Option::PasswordProtected;
    plan.password = "Right";
    plan.files = {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}};
    WriteHostFile(dir_ / "protected.exe", test::BuildSetupModule(plan));
    return dir_ / "protected.exe";
  }
  // The storage has the protected, encrypted and packed flags, the password "Right" and one entry,
  // file.txt.
  std::string ProtectedStorage() {
    TMemoryStream out;
    TStgWriteOptions options;
    options.flags = stg::kProtected | stg::kEncrypted | stg::kPacked;
    options.password = "Right";
    TqvFileStgWriter writer(out, options);
    TMemoryStream content("content");
    writer.Add("file.txt", content);
    writer.Finish();
    WriteHostFile(dir_ / "protected.stg", out.Bytes());
    return dir_ / "protected.stg";
  }
};

// Each case runs against both kxtool test and stgtool list with the same options and environment.
// An empty err is found at position 0, so the success cases check only the exit code.
TEST_F(ToolInputs, PasswordsComeFromAFileOrTheEnvironment) {
  const std::string setup = ProtectedSetup();
  const std::string storage = ProtectedStorage();
  WriteHostFile(dir_ / "right.txt", "Right\n");
  WriteHostFile(dir_ / "wrong.txt", "Wrong\n");
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> env;
    int exitCode;
    const char* err;
  } cases[] = {
      {"file", {"--password-file", dir_ / "right.txt"}, {}, 0, ""},
      {"environment", {}, {"KX_PASSWORD=Right"}, 0, ""},
      {"option before environment", {"--password", "Wrong"}, {"KX_PASSWORD=Right"}, 1, "wrong"},
      {"wrong file", {"--password-file", dir_ / "wrong.txt"}, {}, 1, "wrong password"},
      {"missing file", {"--password-file", dir_ / "none.txt"}, {}, 1, "cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"test", setup};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ChildResult r = Tool("kxtool", args, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    args = {"list", storage};
    args.insert(args.end(), c.options.begin(), c.options.end());
    r = Tool("stgtool", args, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // Without any source and without a terminal, the error says where a password comes from.
  const ChildResult r = Tool("kxtool", {"test", setup});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "kxtool: the setup is protected by a password: give --password, --password-file or "
            "KX_PASSWORD\n");

  // kxpack: the file, or the environment when the project asks for protection without one.
  WriteHostFile(dir_ / "src/a.txt", "alpha");
  WriteHostFile(dir_ / "src/p.kxp", "[Setup]\nOptions = PasswordProtected\n[Files]\na.txt = *\n");
  // When the project asks for PasswordProtected and there is no password source, kxpack fails.
  // With KX_PASSWORD=Env it builds a setup, and kxtool then accepts "Env" for it.
  ASSERT_EQ(Tool("kxpack", {dir_ / "src/p.kxp", "-o", dir_ / "p.exe", "-q"}).exitCode, 1);
  ASSERT_EQ(Tool("kxpack", {dir_ / "src/p.kxp", "-o", dir_ / "p.exe", "-q"}, {"KX_PASSWORD=Env"})
                .exitCode,
            0);
  EXPECT_EQ(Tool("kxtool", {"test", dir_ / "p.exe", "--password", "Env"}).exitCode, 0);
  ASSERT_EQ(Tool("kxpack", {dir_ / "src/p.kxp", "-o", dir_ / "q.exe", "-q", "--password-file",
                            dir_ / "right.txt"})
                .exitCode,
            0);
  EXPECT_EQ(Tool("kxtool", {"test", dir_ / "q.exe", "--password", "Right"}).exitCode, 0);
}

TEST_F(ToolInputs, OnATerminalThePasswordIsAskedForWithoutEcho) {
  const std::string setup = ProtectedSetup();
  const std::string storage = ProtectedStorage();
  // Each tool gets its own terminal. It must prompt, read "Right", finish with exit code 0 and
  // never echo the typed password into the output.
  for (const auto& [tool, args, done] :
       {std::tuple<std::string, std::vector<std::string>, std::string>{
            "kxtool", {"test", setup}, "3 files, 3 ok, 0 failed"},
        {"stgtool", {"list", storage}, "file.txt"}}) {
    SCOPED_TRACE(tool);
    PtyChild child([&] { return OnTerminal(tool, args); });
    ASSERT_TRUE(child.WaitFor("Password: "));
    child.Send("Right\n");
    ASSERT_TRUE(child.WaitFor(done)) << child.Output();
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(child.Output().find("Right"), std::string::npos) << child.Output();
  }
  // A new password is asked for twice.
  WriteHostFile(dir_ / "src/a.txt", "alpha");
  WriteHostFile(dir_ / "src/p.kxp", "[Setup]\nOptions = PasswordProtected\n[Files]\na.txt = *\n");
  PtyChild pack([&] {
    return OnTerminal("kxpack", {dir_ / "src/p.kxp", "-o", dir_ / "p.exe", "-q"});
  });
  ASSERT_TRUE(pack.WaitFor("Password: "));
  pack.Send("Typed\n");
  ASSERT_TRUE(pack.WaitFor("Password again: "));
  pack.Send("Typed\n");
  EXPECT_EQ(pack.Finish(), 0) << pack.Output();
  EXPECT_EQ(pack.Output().find("Typed"), std::string::npos) << pack.Output();
  EXPECT_EQ(Tool("kxtool", {"test", dir_ / "p.exe", "--password", "Typed"}).exitCode, 0);
}

// kxpack finds the files when it reads the project; one that is not the same when it is packed
// (here it is changed while kxpack asks for the password) stops the build with one line naming
// the project line, and no setup appears. On a terminal, progress shows unless -q is given.
TEST_F(ToolInputs, AFileThatChangesWhileBeingPackedStopsTheBuild) {
  namespace fs = std::filesystem;
  const std::string b = dir_ / "src/b.txt";
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* error;  // empty: the build succeeds
  };
  // The change runs while kxpack waits at the prompt, after it has read the project. "same size"
  // keeps 5 bytes like "bravo", and "replaced" keeps the same content in a different file, so
  // neither is visible from the size or the content alone.
  const std::vector<Case> cases = {
      {"unchanged", [] {}, ""},
      {"grown", [&] { WriteHostFile(b, "bravo and more"); }, "b.txt changed while being packed"},
      {"same size", [&] { WriteHostFile(b, "BRAVO"); }, "b.txt changed while being packed"},
      {"replaced",
       [&] {
         WriteHostFile(dir_ / "src/other.txt", "bravo");
         fs::rename(dir_ / "src/other.txt", b);
       },
       "b.txt changed while being packed"},
      {"removed", [&] { fs::remove(b); }, "b.txt vanished while being packed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(dir_ / "src/a.txt", "alpha");
    WriteHostFile(b, "bravo");
    WriteHostFile(dir_ / "src/p.kxp",
                  "[Setup]\nOptions = PasswordProtected\n\n[Files]\na.txt = *\nb.txt = *\n");
    // Only the unchanged case runs without -q, so it alone must show progress ("2/2 files"). The
    // failing cases must show none.
    const bool quiet = std::string(c.name) != "unchanged";
    PtyChild pack([&] {
      std::vector<std::string> args = {dir_ / "src/p.kxp", "-o", dir_ / "p.exe"};
      if (quiet) args.push_back("-q");
      return OnTerminal("kxpack", args);
    });
    ASSERT_TRUE(pack.WaitFor("Password: "));
    c.change();
    pack.Send("Typed\n");
    ASSERT_TRUE(pack.WaitFor("Password again: "));
    pack.Send("Typed\n");
    const int code = pack.Finish();
    if (*c.error == '\0') {
      EXPECT_EQ(code, 0) << pack.Output();
      EXPECT_NE(pack.Output().find("2/2 files"), std::string::npos) << pack.Output();
      EXPECT_NE(pack.Output().find("p.exe: 2 files, "), std::string::npos) << pack.Output();
      // p.exe is removed so the later cases' check for leftover output does not find it.
      fs::remove(dir_ / "p.exe");
      continue;
    }
    EXPECT_EQ(code, 1) << pack.Output();
    EXPECT_NE(pack.Output().find("kxpack: " + std::string(dir_ / "src/p.kxp") + ":6: "),
              std::string::npos)
        << pack.Output();
    EXPECT_NE(pack.Output().find(c.error), std::string::npos) << pack.Output();
    EXPECT_EQ(pack.Output().find(" files"), std::string::npos) << "no progress with -q";
    // No file whose name contains p.exe may remain in dir_, whether complete or partial.
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      EXPECT_EQ(entry.path().filename().string().find("p.exe"), std::string::npos)
          << entry.path() << " left behind";
    }
  }
}

TEST_F(ToolInputs, ControlCharactersOfSetupsAndStoragesAreShownEscaped) {
  test::ArchivePlan plan;
  // The product name, a file name and the default folder each carry control characters that must
  // reach the output as \x escapes.
  plan.messages[1] = "Product\x1b]0;owned\x07";
  plan.files = {{"\x1b[2Jevil.txt", "data"}, {"plain.txt", "plain"}};
  plan.settings = [](TKXHeaderSL& h) { h.DefaultFolder = "C:\\\x1b[31mRed"; };
  WriteHostFile(dir_ / "evil.exe", test::BuildSetupModule(plan));
  ChildResult r = Tool("kxtool", {"list", dir_ / "evil.exe"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\x07'), std::string::npos);
  EXPECT_NE(r.out.find("Product\\x1b]0;owned\\x07"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\x1b[2Jevil.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("C:\\\\x1b[31mRed"), std::string::npos) << r.out;

  TMemoryStream out;
  {
    TStgWriteOptions options;
    TqvFileStgWriter writer(out, options);
    TMemoryStream content("x");
    writer.Add("a\x1b[2Jb\x9b", content);
    writer.Finish();
  }
  WriteHostFile(dir_ / "evil.stg", out.Bytes());
  // list, test and extract must each escape the entry name, including the byte 0x9b, which is
  // shown as \x9b.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", dir_ / "evil.stg"},
        std::vector<std::string>{"test", dir_ / "evil.stg"},
        std::vector<std::string>{"extract", dir_ / "evil.stg", "-d", dir_ / "out"}}) {
    r = Tool("stgtool", args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << args[0];
    EXPECT_NE(r.out.find("a\\x1b[2Jb\\x9b"), std::string::npos) << args[0] << r.out;
  }
}

}  // namespace
}  // namespace kx

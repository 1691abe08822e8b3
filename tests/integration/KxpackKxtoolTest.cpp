// kxpack and kxtool list/test/extract, tested by what they print, write and return.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "archive/kxHeader.h"
#include "support/ChildProcess.h"
#include "support/SetupRunner.h"
#include "support/TestSupport.h"

namespace kx {
namespace {

using test::ChildResult;
using test::HostExists;
using test::ReadHostFile;
using test::WriteHostFile;

// Kxpack runs with the test's own environment and current folder, so its inputs are given as full
// paths under dir_. Kxtool also gets KX_PREFIX pointing at the fixture's prefix.
class Tools : public test::SetupTest {
 protected:
  ChildResult Kxpack(const std::vector<std::string>& args) {
    return test::RunChild(test::BinPath("kxpack"), args);
  }
  ChildResult Kxtool(const std::vector<std::string>& args) {
    return test::RunChild(test::BinPath("kxtool"), args, {"KX_PREFIX=" + PrefixRoot()});
  }
  // A small project: two files to a folder, one to the chosen folder, a licence from a file.
  std::string WriteProject(const std::string& extraSetup = "") {
    WriteHostFile(dir_ / "src/app.txt", "application");
    WriteHostFile(dir_ / "src/data/big.bin", std::string(100000, 'b'));
    WriteHostFile(dir_ / "src/notes.txt", "notes");
    WriteHostFile(dir_ / "src/license.txt", "First\nSecond\n");
    WriteHostFile(dir_ / "src/demo.kxp",
                  "; a comment\n"
                  "[Setup]\n"
                  "Options = UseDefaultFolder, RecordUninstall\n"
                  "DefaultFolder = <ProgramFilesDir>\\Demo\n"
                  "UninstallInfoFolder = <ProgramFilesDir>\\Demo\n" +
                      extraSetup +
                      "\n[Messages]\n"
                      "SetupName = Demo Setup\n"
                      "ProductName = Demo\n"
                      "License = @license.txt\n"
                      "NumberedSubfolder = Copy%d\n"
                      "\n[Folders]\n"
                      "app = <ProgramFilesDir>\\Demo, uninstall\n"
                      "\n[Files]\n"
                      "app.txt = app\n"
                      "data/big.bin = app, stored\n"
                      "notes.txt = *, as ReadMe.txt\n"
                      "\n[PreviousProducts]\n"
                      "<ProductName> 0.9\n");
    return dir_ / "src/demo.kxp";
  }
};

TEST_F(Tools, KxpackWritesWhatKxtoolLists) {
  const ChildResult pack = Kxpack({WriteProject(), "-o", dir_ / "demo.exe", "-q"});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_EQ(pack.out, "");
  const ChildResult list = Kxtool({"list", dir_ / "demo.exe"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  for (const char* line : {
           "Options:                 0x0204 UseDefaultFolder, RecordUninstall\n",
           "DefaultFolder:           <ProgramFilesDir>\\Demo\n",
           "UninstallFolderMask:     0x00000001\n",
           "Folders (1):\n   0  <ProgramFilesDir>\\Demo  [uninstall]\n",
           "PreviousProducts (1):\n  <ProductName> 0.9\n",
           "Messages (22 lines):\n   0  SetupName          Demo Setup\n",
           "  20  License            First\\nSecond\\n\n",
           "  21  NumberedSubfolder  Copy%d\n",
           "  0    app.txt                          0                yes            11",
           "  1    big.bin                          0                no         100000          0"
           "     100000\n",
           "  2    ReadMe.txt                       (target folder)  yes             5",
       }) {
    EXPECT_NE(list.out.find(line), std::string::npos) << line << "\nin\n" << list.out;
  }
}

TEST_F(Tools, KxpackReportsTheProjectFileAndLine) {
  struct Case {
    std::string project;
    std::string error;
  } cases[] = {
      {"[Setup]\nOptions = UseDefaultFolder, AskFolder\n",
       "demo.kxp:2: unknown option 'AskFolder'"},
      {"[Setup]\nColour = red\n", "demo.kxp:2: unknown setting 'Colour'"},
      {"[Nothing]\n", "demo.kxp:1: unknown section [Nothing]"},
      {"Options = x\n", "demo.kxp:1: a line outside any section"},
      {"[Files]\nmissing.txt = *\n", "demo.kxp:2: no such file: missing.txt"},
      {"[Files]\ndemo.kxp = nowhere\n", "demo.kxp:2: unknown folder 'nowhere'"},
      {"[Files]\ndemo.kxp = *, as ..\\x\n", "demo.kxp:2: '..\\x' is not a plain file name"},
      {"[Messages]\nGreeting = hi\n", "demo.kxp:2: unknown message line 'Greeting'"},
      {"[Setup]\nTempFolder = temp\n", "demo.kxp:2: unknown folder 'temp'"},
      {"[Setup]\nOptions = PasswordProtected\n", "PasswordProtected needs a password"},
      {"[Setup]\nOptions = ClientPlugin\n", "option ClientPlugin needs ClientPlugin = FILE"},
      {"[Setup]\nIncludeUninstaller = maybe\n", "demo.kxp:2: IncludeUninstaller is yes or no"},
  };
  // Each case must fail with exit code 1 and an error that starts with "kxpack: " (rfind at
  // position 0 is a starts-with test) and, where one applies, names the project line. No out.exe
  // may be left.
  for (const Case& c : cases) {
    WriteHostFile(dir_ / "demo.kxp", c.project);
    const ChildResult r = Kxpack({dir_ / "demo.kxp", "-o", dir_ / "out.exe"});
    EXPECT_EQ(r.exitCode, 1) << c.project;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("kxpack: ", 0), 0u) << r.err;
    EXPECT_FALSE(HostExists(dir_ / "out.exe")) << c.project;
  }
  // Afterwards the folder holds only the project and prefix, so none of the failing runs left a
  // partial or temporary file behind.
  EXPECT_TRUE(test::ListHostFolder(dir_.Path()) ==
              (std::vector<std::string>{"demo.kxp", "prefix"}));
}

// Exit codes used here: 0 for help; 2 for bad usage (no arguments, a project without -o, an
// unknown command, list without a module); 1 for a failure on real input, such as a file that is
// not a module.
TEST_F(Tools, EveryProgramAnswersHelpAndRejectsBadUsage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"list", "--help"}, {"extract", "--help"}, {"test", "--help"}}) {
    const ChildResult r = Kxtool(args);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    EXPECT_NE(r.out.find("usage: kxtool"), std::string::npos) << r.out;
  }
  const ChildResult help = Kxpack({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: kxpack"), std::string::npos);
  EXPECT_EQ(Kxpack({}).exitCode, 2);
  EXPECT_EQ(Kxpack({WriteProject()}).exitCode, 2);
  EXPECT_EQ(Kxtool({}).exitCode, 2);
  EXPECT_EQ(Kxtool({"frobnicate"}).exitCode, 2);
  EXPECT_EQ(Kxtool({"list"}).exitCode, 2);
  WriteHostFile(dir_ / "text.exe", "not a module");
  const ChildResult notModule = Kxtool({"list", dir_ / "text.exe"});
  EXPECT_EQ(notModule.exitCode, 1);
  EXPECT_NE(notModule.err.find("not a Windows module"), std::string::npos) << notModule.err;
}

TEST_F(Tools, EveryProgramTellsItsVersion) {
  // The version set once in CMakeLists.txt.
  const std::string version = std::to_string(KX_VERSION_MAJOR) + "." +
                              std::to_string(KX_VERSION_MINOR) + "." +
                              std::to_string(KX_VERSION_PATCH);
  // Each program must print exactly its name, a space and the version, with nothing on stderr.
  for (const char* program : {"kxsetup", "kxpack", "kxtool", "stgtool", "riVadivu"}) {
    const ChildResult r = test::RunChild(test::BinPath(program), {"--version"});
    EXPECT_EQ(r.exitCode, 0) << program;
    EXPECT_EQ(r.out, std::string(program) + " " + version + "\n");
    EXPECT_EQ(r.err, "") << program;
  }
}

// Extraction puts each file into out/N for its folder number N, and files for the target folder
// ("*") directly into out. test then counts all three files.
TEST_F(Tools, ExtractPutsEachFileIntoItsFolderNumber) {
  ASSERT_EQ(Kxpack({WriteProject(), "-o", dir_ / "demo.exe", "-q"}).exitCode, 0);
  const ChildResult r = Kxtool({"extract", dir_ / "demo.exe", "-d", dir_ / "out"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadHostFile(dir_ / "out/0/app.txt"), "application");
  EXPECT_EQ(ReadHostFile(dir_ / "out/0/big.bin"), std::string(100000, 'b'));
  EXPECT_EQ(ReadHostFile(dir_ / "out/ReadMe.txt"), "notes");
  const ChildResult t = Kxtool({"test", dir_ / "demo.exe"});
  EXPECT_EQ(t.exitCode, 0) << t.err;
  EXPECT_EQ(t.out, "3 files, 3 ok, 0 failed\n");
}

TEST_F(Tools, NamesWithSubfoldersAreListedAsStoredAndExtractedIntoTheirSubfolders) {
  // The module is built directly, not through kxpack, so a name like ..\evil.txt that kxpack would
  // refuse can be stored. Folder -1 sends docs\readme.txt to the target folder, so it lands under
  // out rather than out/0.
  test::ArchivePlan plan;
  plan.files = {{"bin\\tools\\x.dll", "x", true, 0},
                {"bin\\y.dll", "y", false, 0},
                {"docs\\readme.txt", "r", true, -1},
                {"..\\evil.txt", "e", true, 0}};
  plan.settings = [](TKXHeaderSL& h) { h.Folders = {"C:\\App"}; };
  WriteHostFile(dir_ / "sub.exe", test::BuildSetupModule(plan));
  const ChildResult list = Kxtool({"list", dir_ / "sub.exe"});
  EXPECT_NE(list.out.find("  0    bin\\tools\\x.dll"), std::string::npos) << list.out;
  // Extraction refuses only the bad name: it exits 1 with the exact message, yet writes every
  // other file, with backslashes becoming host subfolders, and out/0 holds nothing but bin.
  const ChildResult x = Kxtool({"extract", dir_ / "sub.exe", "-d", dir_ / "out"});
  EXPECT_EQ(x.exitCode, 1);
  EXPECT_EQ(x.err,
            "kxtool: ..\\evil.txt: not a plain file name: refused so that nothing is written "
            "outside " +
                (dir_ / "out") + "\n");
  EXPECT_EQ(ReadHostFile(dir_ / "out/0/bin/tools/x.dll"), "x");
  EXPECT_EQ(ReadHostFile(dir_ / "out/0/bin/y.dll"), "y");
  EXPECT_EQ(ReadHostFile(dir_ / "out/docs/readme.txt"), "r");
  EXPECT_EQ(test::ListHostFolder(dir_ / "out/0"), std::vector<std::string>{"bin"});
  // test also exits 1 and names the bad entry as file 3 by its index. The subfolder names of files
  // 0 and 1 are not reported.
  const ChildResult t = Kxtool({"test", dir_ / "sub.exe"});
  EXPECT_EQ(t.exitCode, 1);
  EXPECT_NE(t.err.find("kxtool: file 3: \"..\\evil.txt\" is not a plain file name\n"),
            std::string::npos)
      << t.err;
  EXPECT_EQ(t.err.find("file 0"), std::string::npos) << t.err;
}

// The project password is Right. A missing password and the wrong-case right must both fail before
// out is created, so the comparison is case-sensitive and happens before anything is written.
TEST_F(Tools, AWrongPasswordIsReportedBeforeAnythingIsWritten) {
  ASSERT_EQ(Kxpack({WriteProject("Password = Right\n"), "-o", dir_ / "demo.exe", "-q"}).exitCode,
            0);
  struct Case {
    std::vector<std::string> password;
    const char* error;
  } cases[] = {
      {{}, "protected by a password"},
      {{"--password", "right"}, "wrong password"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"extract", dir_ / "demo.exe", "-d", dir_ / "out"};
    args.insert(args.end(), c.password.begin(), c.password.end());
    const ChildResult r = Kxtool(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(HostExists(dir_ / "out"));
  }
  const ChildResult r =
      Kxtool({"extract", dir_ / "demo.exe", "-d", dir_ / "out", "--password", "Right"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadHostFile(dir_ / "out/0/app.txt"), "application");
  // The same project with the password from the command line.
  ASSERT_EQ(Kxpack({WriteProject(), "-o", dir_ / "cli.exe", "-q", "--password", "Other"}).exitCode,
            0);
  EXPECT_EQ(Kxtool({"test", dir_ / "cli.exe", "--password", "Other"}).exitCode, 0);
}

TEST_F(Tools, ACorruptBodyFailsWithoutLeavingAPartialFile) {
  ASSERT_EQ(Kxpack({WriteProject(), "-o", dir_ / "demo.exe", "-q"}).exitCode, 0);
  std::string module = ReadHostFile(dir_ / "demo.exe");
  // The packed app.txt body is the first one; find it behind the stored 100000 'b' run's start
  // by locating the zlib header of the first body.
  const size_t run = module.find(std::string(1000, 'b'));
  ASSERT_NE(run, std::string::npos);
  // app.txt's body lies just before big.bin's stored bytes.
  module[run - 4] ^= 0x5A;
  WriteHostFile(dir_ / "bad.exe", module);
  // test must fail naming app.txt. extract must exit 1 and leave no app.txt at all in out/0, while
  // big.bin and ReadMe.txt are still written.
  const ChildResult t = Kxtool({"test", dir_ / "bad.exe"});
  EXPECT_EQ(t.exitCode, 1);
  EXPECT_NE(t.err.find("app.txt"), std::string::npos) << t.err;
  const ChildResult x = Kxtool({"extract", dir_ / "bad.exe", "-d", dir_ / "out"});
  EXPECT_EQ(x.exitCode, 1);
  EXPECT_EQ(test::ListHostFolder(dir_ / "out/0"), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(ReadHostFile(dir_ / "out/ReadMe.txt"), "notes");
}

TEST_F(Tools, ExtractTakesTheFolderAsAHostPathRelativeToTheCurrentFolder) {
  ASSERT_EQ(Kxpack({WriteProject(), "-o", dir_ / "demo.exe", "-q"}).exitCode, 0);
  std::filesystem::create_directories(dir_ / "work");
  // Both relative arguments resolve against the child's current folder, dir_/work, so ../out is
  // dir_/out and nothing appears in work/out.
  const ChildResult r =
      test::RunChild(test::BinPath("kxtool"), {"extract", "../demo.exe", "-d", "../out"},
                     {"KX_PREFIX=" + PrefixRoot()}, dir_ / "work");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadHostFile(dir_ / "out/0/app.txt"), "application");
  EXPECT_EQ(ReadHostFile(dir_ / "out/0/big.bin"), std::string(100000, 'b'));
  EXPECT_EQ(ReadHostFile(dir_ / "out/ReadMe.txt"), "notes");
  EXPECT_FALSE(HostExists(dir_ / "work/out"));
}

TEST_F(Tools, AfterACorruptBodyTheLaterFilesAreStillTestedAndExtracted) {
  // The corrupt body is the largest, so that what follows it is shorter than it.
  std::string noise(300000, '\0');
  // A linear congruential generator with seed 7 and the multiplier and increment shown. Unsigned
  // overflow wraps, and bits 16 to 23 of each state become the byte, so the same noise comes on
  // every run.
  uint32_t seed = 7;
  for (char& c : noise) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  WriteHostFile(dir_ / "src/a.txt", "first");
  WriteHostFile(dir_ / "src/big.bin", noise);
  WriteHostFile(dir_ / "src/c.txt", "third");
  WriteHostFile(dir_ / "src/d.txt", "fourth");
  WriteHostFile(dir_ / "src/p.kxp",
                "[Folders]\napp = C:\\App\n[Files]\na.txt = app\nbig.bin = app\nc.txt = app\n"
                "d.txt = *\n");
  ASSERT_EQ(Kxpack({dir_ / "src/p.kxp", "-o", dir_ / "p.exe", "-q"}).exitCode, 0);
  // Noise is stored in the zlib stream as it is: damage it in the middle of the body.
  std::string module = ReadHostFile(dir_ / "p.exe");
  // 64 bytes from the middle of the noise locate its copy inside the module. Flipping one byte
  // there damages big.bin's body only.
  const size_t at = module.find(noise.substr(150000, 64));
  ASSERT_NE(at, std::string::npos);
  module[at] ^= 0x5A;
  WriteHostFile(dir_ / "bad.exe", module);

  // Only big.bin fails: of the four files three pass, and the error names it as file 1 with an
  // offset.
  const ChildResult t = Kxtool({"test", dir_ / "bad.exe"});
  EXPECT_EQ(t.exitCode, 1);
  EXPECT_EQ(t.out, "4 files, 3 ok, 1 failed\n");
  EXPECT_NE(t.err.find("kxtool: big.bin: corrupt compressed data (body of file 1, offset "),
            std::string::npos)
      << t.err;
  const ChildResult x = Kxtool({"extract", dir_ / "bad.exe", "-d", dir_ / "out"});
  EXPECT_EQ(x.exitCode, 1);
  // Extraction exits 1 but still writes c.txt and d.txt, which come after the damaged body, and
  // leaves no big.bin in out/0.
  EXPECT_EQ(test::ListHostFolder(dir_ / "out/0"), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(ReadHostFile(dir_ / "out/0/c.txt"), "third");
  EXPECT_EQ(ReadHostFile(dir_ / "out/d.txt"), "fourth");
}

TEST_F(Tools, PatternsTakeTheirFilesInAFixedOrderWithTheLineSettings) {
  for (const char* file :
       {"tree/b.txt", "tree/a/z.txt", "tree/a.b/y.txt", "tree/a/x.bak", "tree/cache/c.txt",
        "bin/one.dll", "bin/two.dll", "bin/three.txt", "bin/sub/four.dll"}) {
    WriteHostFile(dir_ / ("src/" + std::string(file)), file);
  }
  WriteHostFile(dir_ / "src/p.kxp",
                "[Setup]\nExclude = *.bak\nExclude = cache\n"
                "[Folders]\napp = C:\\App\n"
                "[Files]\ntree/** = app\nbin/*.dll = *, stored\nbin/t?o.dll = app\n");
  const ChildResult pack = Kxpack({dir_ / "src/p.kxp", "-o", dir_ / "p.dll", "-q"});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  const ChildResult list = Kxtool({"list", dir_ / "p.dll"});
  // Byte-wise by path: "a.b/y.txt" before "a/z.txt" ('.' < '/').
  for (const char* line : {"  0    a.b\\y.txt                        0                yes",
                           "  1    a\\z.txt                          0                yes",
                           "  2    b.txt                            0                yes",
                           "  3    one.dll                          (target folder)  no ",
                           "  4    two.dll                          (target folder)  no ",
                           "  5    two.dll                          0                yes"}) {
    EXPECT_NE(list.out.find(line), std::string::npos) << line << "\nin\n" << list.out;
  }
  EXPECT_NE(list.out.find("Files (6):"), std::string::npos) << list.out;
}

TEST_F(Tools, PatternErrorsNameTheLineAndLeaveNoOutput) {
  WriteHostFile(dir_ / "src/bin/one.dll", "1");
  WriteHostFile(dir_ / "src/odd/a\\b.txt", "backslash");
  WriteHostFile(dir_ / "src/loop/x.txt", "x");
  // A symlink back to its own folder, a host file name containing a backslash and a named pipe
  // give the tree walk a loop, a name that is not plain, and a file that is not regular.
  std::filesystem::create_directory_symlink(".", dir_ / "src/loop/back");
  std::filesystem::create_directories(dir_ / "src/fifo");
  ASSERT_EQ(mkfifo((dir_ / "src/fifo/pipe").c_str(), 0600), 0);
  struct Case {
    std::string files;
    std::string error;
  } cases[] = {
      {"bin/*.exe = app", "p.kxp:4: 'bin/*.exe' matches no file"},
      {"b*/one.dll = app", "p.kxp:4: wildcards stand only in the last part of a path: b*/one.dll"},
      {"bin/o**.dll = app", "p.kxp:4: ** stands only as the whole last part of a path"},
      {"bin/*.dll = app, as x.dll", "p.kxp:4: 'as' names one file, and bin/*.dll is a pattern"},
      {"nothing/** = app", "p.kxp:4: no such folder: nothing"},
      {"bin/** = app\nbin/one.dll = app", "p.kxp:5: 'one.dll' goes where line 4 puts a file"},
      {"bin/** = app\nbin/one.dll = app, as ONE.DLL", "p.kxp:5: 'ONE.DLL' goes where line 4"},
      {"odd/** = app", "p.kxp:4: 'a\\b.txt' is not a plain file name"},
      {"loop/** = app", "p.kxp:4: 'loop/back' leads back into a folder that holds it"},
      {"fifo/* = app", "p.kxp:4: 'fifo/pipe' is not a regular file"},
      {"bin/** = app\n[Setup]\nExclude = bin/one.dll", "p.kxp:6: Exclude takes names, not paths"},
  };
  for (const Case& c : cases) {
    WriteHostFile(dir_ / "src/p.kxp", "[Folders]\napp = C:\\App\n[Files]\n" + c.files + "\n");
    const ChildResult r = Kxpack({dir_ / "src/p.kxp", "-o", dir_ / "out.dll"});
    EXPECT_EQ(r.exitCode, 1) << c.files;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.files << ": " << r.err;
    // The error must be a single line: its only newline is the last character.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(HostExists(dir_ / "out.dll")) << c.files;
  }
}

// Bodies are compressed on several threads; the setup is the same bytes whatever their number and
// whenever it is built, with or without a password, and a file too large to be compressed whole
// (it goes as a stream) comes out as it went in.
TEST_F(Tools, TheSameProjectGivesTheSameSetupWhateverTheThreads) {
  // 40 files of 50*i lines each (file 0 is empty), spread over d0, d1 and d2 by i % 3.
  for (int i = 0; i < 40; ++i) {
    std::string text;
    for (int line = 0; line < 50 * i; ++line)
      text += "file " + std::to_string(i) + " line " + std::to_string(line * line) + "\n";
    WriteHostFile(dir_ / ("src/tree/d" + std::to_string(i % 3) + "/f" + std::to_string(i)), text);
  }
  std::string large;
  // 13 << 20 is 13631488 bytes, the least size of large.txt.
  for (int line = 0; large.size() < (13u << 20); ++line)
    large += "large " + std::to_string(line % 977) + " " + std::to_string(line) + "\n";
  WriteHostFile(dir_ / "src/tree/large.txt", large);
  for (const std::string password : {"", "Secret"}) {
    SCOPED_TRACE(password);
    WriteHostFile(dir_ / "src/p.kxp", "[Setup]\n" +
                                          (password.empty() ? "" : "Password = " + password) +
                                          "\n[Folders]\napp = C:\\App\n[Files]\ntree/** = app\n"
                                          "tree/d1/* = *, stored\n");
    std::string first;
    // Builds with three jobs and then with one, and the second setup must equal the first byte for
    // byte. Without -q, kxpack prints a summary that starts with the output path.
    for (const char* jobs : {"3", "1"}) {
      SCOPED_TRACE(jobs);
      const ChildResult pack = Kxpack({dir_ / "src/p.kxp", "-o", dir_ / "p.dll", "-j", jobs});
      ASSERT_EQ(pack.exitCode, 0) << pack.err;
      EXPECT_EQ(pack.err, "");  // no progress when stderr is not a terminal
      EXPECT_TRUE(pack.out.starts_with(dir_ / "p.dll" + ": 54 files, ")) << pack.out;
      EXPECT_NE(pack.out.find(" MB packed into "), std::string::npos) << pack.out;
      const std::string bytes = ReadHostFile(dir_ / "p.dll");
      if (first.empty()) first = bytes;
      EXPECT_TRUE(bytes == first) << "the setup differs";
    }
    const std::vector<std::string> withPassword =
        password.empty() ? std::vector<std::string>{}
                         : std::vector<std::string>{"--password", password};
    std::vector<std::string> args = {"test", dir_ / "p.dll"};
    args.insert(args.end(), withPassword.begin(), withPassword.end());
    const ChildResult test = Kxtool(args);
    EXPECT_EQ(test.out, "54 files, 54 ok, 0 failed\n") << test.err;
    args = {"extract", dir_ / "p.dll", "-d", dir_ / "out"};
    args.insert(args.end(), withPassword.begin(), withPassword.end());
    const ChildResult extract = Kxtool(args);
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    // The large file must come back unchanged. out is cleared so the next pass extracts into an
    // empty folder.
    EXPECT_TRUE(ReadHostFile(dir_ / "out/0/large.txt") == large);
    std::filesystem::remove_all(dir_ / "out");
  }
  // -j 0 lies outside 1 to 256 and is a usage error, exit 2.
  const ChildResult bad = Kxpack({dir_ / "src/p.kxp", "-o", dir_ / "q.dll", "-j", "0"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--jobs wants a number from 1 to 256"), std::string::npos) << bad.err;
}

TEST_F(Tools, KxpackBuildsASetupThatKxsetupRuns) {
  ASSERT_EQ(Kxpack({WriteProject(), "-o", dir_ / "demo.exe", "-q"}).exitCode, 0);
  // The answers meet the dialogs in order. The licence, written with LF, is shown with CRLF line
  // ends. notes.txt lands as ReadMe.txt in the default folder, and the uninstall record Demo.del
  // is written there.
  const test::SetupResult r =
      RunSetup(dir_ / "demo.exe", "confirm yes\nlicense yes\nprogress run\nmessage ok\n");
  EXPECT_EQ(r.Kinds(), "confirm license progress message");
  EXPECT_EQ(r.dialogs[1].text, "First\r\nSecond\r\n");
  EXPECT_EQ(ReadHostFile(Host("C:\\Program Files\\Demo\\ReadMe.txt")), "notes");
  EXPECT_TRUE(HostExists(Host("C:\\Program Files\\Demo\\Demo.del")));
}

}  // namespace
}  // namespace kx

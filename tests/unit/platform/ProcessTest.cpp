// Processes on Linux: command-line splitting, program lookup, mapping of Windows paths, scripts,
// exit codes, waits, ShellExecute and the platform family.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <vector>

#include "platform/Process.h"
#include "platform/posix/CommandLine.h"
#include "platform/posix/Prefix.h"
#include "support/TestSupport.h"

namespace kx::os {
namespace {

using test::HostExists;
using test::ReadHostFile;
using test::WriteHostFile;

constexpr uint32_t kInfinite = 0xFFFFFFFF;

// --- splitting

struct SplitCase {
  const char* line;
  std::vector<std::string> args;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << '[' << c.line << ']';
}

class SplitCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, FollowsTheWindowsRules) {
  EXPECT_EQ(posix::SplitCommandLine(GetParam().line), GetParam().args) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLine,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"  \t ", {}}, SplitCase{"prog", {"prog"}},
                      SplitCase{"  prog   a\tb  ", {"prog", "a", "b"}},
                      // The program: up to the closing quote, backslashes taken as they are.
                      SplitCase{"\"C:\\Program Files\\x.exe\" a",
                                {"C:\\Program Files\\x.exe", "a"}},
                      SplitCase{"\"C:\\dir\\\" a", {"C:\\dir\\", "a"}},
                      SplitCase{"\"unterminated prog", {"unterminated prog"}},
                      // Quotes group blanks and may sit inside an argument.
                      SplitCase{"p \"two words\" x\"y z\"w", {"p", "two words", "xy zw"}},
                      SplitCase{"p \"\" \"\"", {"p", "", ""}},
                      // Backslashes: literal unless before a quote.
                      SplitCase{"p a\\b c\\\\d e\\", {"p", "a\\b", "c\\\\d", "e\\"}},
                      SplitCase{"p a\\\"b", {"p", "a\"b"}},
                      SplitCase{"p a\\\\\"b c\"", {"p", "a\\b c"}},
                      SplitCase{"p a\\\\\\\"b", {"p", "a\\\"b"}},
                      SplitCase{"p \"C:\\dir\\\\\" next", {"p", "C:\\dir\\", "next"}},
                      // A doubled quote inside quotes is one quote.
                      SplitCase{"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
                      SplitCase{"p \"open", {"p", "open"}}));

// --- starting programs

class ProcessTest : public test::PrefixTest {
 protected:
  // A script without exec bit, as a setup extracts it.
  void WriteScript(const std::string& windowsPath, const std::string& body) {
    WriteHostFile(Host(windowsPath), "#!/bin/sh\n" + body);
  }

  // Runs a command line to its end: the exit code, or nothing when it did not start.
  static std::optional<uint32_t> Run(const std::string& commandLine,
                                     const std::string& workingDir = {}) {
    std::optional<Process> process = Process::Create(commandLine, workingDir, Show::Normal);
    if (!process) return std::nullopt;
    EXPECT_TRUE(process->Wait(kInfinite));
    uint32_t code = 0;
    EXPECT_TRUE(process->GetExitCode(code));
    return code;
  }

  // The lines a script wrote to out.txt in its working folder.
  std::vector<std::string> Lines(const std::string& windowsPath) {
    std::vector<std::string> lines;
    std::string text = ReadHostFile(Host(windowsPath));
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(text.substr(start, nl - start));
    return lines;
  }

  static std::string RealPath(const std::string& host) {
    return std::filesystem::canonical(host).string();
  }

  // Writes each argument on a line of its own into out.txt in the working folder.
  static constexpr const char* kPrintArgs =
      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > out.txt\n";
};

TEST_F(ProcessTest, PassesExitCodesThrough) {
  for (uint32_t code : {0u, 1u, 42u, 255u}) {
    EXPECT_EQ(Run("sh -c \"exit " + std::to_string(code) + "\""), code);
  }
  // A program killed by a signal ends with 128 + the signal number.
  EXPECT_EQ(Run("sh -c \"kill -9 $$\""), 128u + 9u);
}

TEST_F(ProcessTest, SplitsQuotedArgumentsAndMapsWindowsPaths) {
  WriteScript("C:\\App\\args.sh", kPrintArgs);
  ASSERT_TRUE(std::filesystem::create_directories(PrefixRoot() + "/drive_d"));
  // A drive that does not exist maps nothing: its argument goes as it is.
  const std::string line =
      "\"C:\\App\\args.sh\" plain \"two words\" a\\\"b C:\\App\\Data.txt d:/x/y \"\" tail\\\\ "
      "\"C:\\Program Files\\My App\\\\\" /host/path rel\\path Q:\\x";
  ASSERT_EQ(Run(line, "C:\\App"), 0u);
  const std::vector<std::string> expected = {"plain",
                                             "two words",
                                             "a\"b",
                                             PrefixRoot() + "/drive_c/App/Data.txt",
                                             PrefixRoot() + "/drive_d/x/y",
                                             "",
                                             "tail\\\\",
                                             PrefixRoot() + "/drive_c/Program Files/My App",
                                             "/host/path",
                                             "rel\\path",
                                             "Q:\\x"};
  EXPECT_EQ(Lines("C:\\App\\out.txt"), expected);
}

TEST_F(ProcessTest, RunsInTheMappedWorkingFolder) {
  WriteScript("C:\\App\\pwd.sh", "pwd -P > \"$1\"\n");
  ASSERT_TRUE(std::filesystem::create_directories(Host("C:\\Work Dir")));
  // The working folder is found without regard to case, like every Windows path.
  ASSERT_EQ(Run("C:\\App\\pwd.sh C:\\App\\where.txt", "c:\\work dir"), 0u);
  EXPECT_EQ(ReadHostFile(Host("C:\\App\\where.txt")), RealPath(Host("C:\\Work Dir")) + "\n");
  // Without a working folder the child inherits ours.
  ASSERT_EQ(Run("C:\\App\\pwd.sh C:\\App\\where.txt"), 0u);
  EXPECT_EQ(ReadHostFile(Host("C:\\App\\where.txt")),
            RealPath(std::filesystem::current_path().string()) + "\n");
}

TEST_F(ProcessTest, DoesNotStartInAMissingWorkingFolder) {
  WriteScript("C:\\App\\ok.sh", "exit 0\n");
  EXPECT_FALSE(Process::Create("C:\\App\\ok.sh", "C:\\Missing", Show::Normal).has_value());
  WriteHostFile(Host("C:\\App\\file.txt"), "not a folder");
  EXPECT_FALSE(Process::Create("C:\\App\\ok.sh", "C:\\App\\file.txt", Show::Normal).has_value());
}

TEST_F(ProcessTest, InheritsTheEnvironment) {
  WriteScript("C:\\App\\env.sh", "printf '%s' \"$KX_PREFIX\" > env.txt\n");
  ASSERT_EQ(Run("C:\\App\\env.sh", "C:\\App"), 0u);
  EXPECT_EQ(ReadHostFile(Host("C:\\App\\env.txt")), PrefixRoot());
}

TEST_F(ProcessTest, GivesNothingForProgramsThatCannotRun) {
  // A Windows program, with or without exec bit.
  WriteHostFile(Host("C:\\App\\setup.exe"), std::string("MZ\x90\0\3\0\0\0", 8) + "PE image");
  EXPECT_FALSE(Process::Create("C:\\App\\setup.exe", {}, Show::Normal).has_value());
  chmod(Host("C:\\App\\setup.exe").c_str(), 0755);
  EXPECT_FALSE(Process::Create("C:\\App\\setup.exe", {}, Show::Normal).has_value());
  // A file that is neither executable nor a script.
  WriteHostFile(Host("C:\\App\\readme.txt"), "echo hello\n");
  EXPECT_FALSE(Process::Create("C:\\App\\readme.txt", {}, Show::Normal).has_value());
  // Missing programs, by path and by bare name; an empty command line; a folder.
  EXPECT_FALSE(Process::Create("C:\\App\\missing.exe", {}, Show::Normal).has_value());
  EXPECT_FALSE(Process::Create("kxtest-no-such-program arg", {}, Show::Normal).has_value());
  EXPECT_FALSE(Process::Create("", {}, Show::Normal).has_value());
  EXPECT_FALSE(Process::Create("C:\\Windows", {}, Show::Normal).has_value());
}

TEST_F(ProcessTest, RunsScriptsWithoutExecBitThroughTheirInterpreter) {
  // The interpreter may take one option.
  WriteHostFile(Host("C:\\App\\opt.sh"), "#! /bin/sh -e\nfalse\nexit 3\n");
  struct stat st;
  ASSERT_EQ(stat(Host("C:\\App\\opt.sh").c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 0111, 0u);
  // "-e" makes the script stop at "false" with 1 instead of reaching "exit 3".
  EXPECT_EQ(Run("C:\\App\\opt.sh"), 1u);
}

TEST_F(ProcessTest, FindsBareNamesInTheSystemFolderThenInThePath) {
  WriteScript("C:\\Windows\\System32\\kxtool1", "exit 11\n");
  EXPECT_EQ(Run("kxtool1"), 11u);
  EXPECT_EQ(Run("KXTOOL1"), 11u);  // the prefix is searched without regard to case
  // The host's PATH comes next.
  EXPECT_EQ(Run("sh -c \"exit 4\""), 4u);
  // The system folder wins over the PATH.
  WriteScript("C:\\Windows\\System32\\sh", "exit 12\n");
  EXPECT_EQ(Run("sh -c \"exit 4\""), 12u);
}

TEST_F(ProcessTest, AppendsExeToNamesWithoutExtension) {
  WriteScript("C:\\Windows\\System32\\hello.exe", "exit 21\n");
  EXPECT_EQ(Run("hello"), 21u);
  WriteScript("C:\\App\\prog.exe", "exit 22\n");
  EXPECT_EQ(Run("C:\\App\\prog"), 22u);
  EXPECT_EQ(Run("\"C:\\App\\prog\" x"), 22u);
  // A name with an extension is taken as it is.
  WriteScript("C:\\App\\tool.bat.exe", "exit 23\n");
  EXPECT_FALSE(Process::Create("C:\\App\\tool.bat", {}, Show::Normal).has_value());
  // A file without extension that exists is run itself.
  WriteScript("C:\\App\\prog", "exit 24\n");
  EXPECT_EQ(Run("C:\\App\\prog"), 24u);
}

TEST_F(ProcessTest, FindsAnUnquotedProgramPathWithBlanks) {
  WriteScript("C:\\Program Files\\My App\\run.sh", kPrintArgs);
  ASSERT_EQ(Run("C:\\Program Files\\My App\\run.sh first \"sec ond\"", "C:\\Program Files"), 0u);
  EXPECT_EQ(Lines("C:\\Program Files\\out.txt"), (std::vector<std::string>{"first", "sec ond"}));
}

TEST_F(ProcessTest, ReportsStillActiveUntilTheProgramEnds) {
  WriteScript("C:\\App\\gate.sh", "while [ ! -e go ]; do sleep 0.01; done\nexit 5\n");
  std::optional<Process> process = Process::Create("C:\\App\\gate.sh", "C:\\App", Show::Normal);
  ASSERT_TRUE(process.has_value());
  process->WaitForInputIdle(2000);
  uint32_t code = 0;
  ASSERT_TRUE(process->GetExitCode(code));
  EXPECT_EQ(code, Process::kStillActive);
  EXPECT_FALSE(process->Wait(0));
  EXPECT_FALSE(process->Wait(30));

  WriteHostFile(Host("C:\\App\\go"), "");
  EXPECT_TRUE(process->Wait(kInfinite));
  ASSERT_TRUE(process->GetExitCode(code));
  EXPECT_EQ(code, 5u);
  // The code stays readable.
  ASSERT_TRUE(process->GetExitCode(code));
  EXPECT_EQ(code, 5u);
  EXPECT_TRUE(process->Wait(0));

  // A moved-from process has no handle left.
  Process moved = std::move(*process);
  EXPECT_FALSE(process->GetExitCode(code));
  EXPECT_TRUE(moved.GetExitCode(code));
}

// True once /proc no longer lists pid (reaped); gives up after a generous bound.
bool Reaped(const std::string& pid) {
  for (int i = 0; i < 2000; ++i) {
    if (!HostExists("/proc/" + pid)) return true;
    WaitOnSelf(5);
  }
  return false;
}

TEST_F(ProcessTest, ShellExecuteStartsProgramsWithoutWaitingAndReapsThem) {
  WriteScript("C:\\App\\bg.sh",
              "while [ ! -e go ]; do sleep 0.01; done\necho $$ > pid.tmp && mv pid.tmp pid\n");
  ASSERT_TRUE(ShellExecute("open", "C:\\App\\bg.sh", {}, "C:\\App", Show::Normal));
  // Not waited for: the program is still at its gate.
  EXPECT_FALSE(HostExists(Host("C:\\App\\pid")));
  WriteHostFile(Host("C:\\App\\go"), "");
  std::string pid;
  for (int i = 0; i < 2000 && pid.empty(); ++i) {
    if (HostExists(Host("C:\\App\\pid"))) pid = ReadHostFile(Host("C:\\App\\pid"));
    if (pid.empty()) WaitOnSelf(5);
  }
  ASSERT_FALSE(pid.empty());
  pid.pop_back();
  EXPECT_TRUE(Reaped(pid)) << "process " << pid << " stayed a zombie";
}

TEST_F(ProcessTest, ShellExecutePassesParametersAndTheDefaultVerb) {
  WriteScript("C:\\Program Files\\App\\args.sh", kPrintArgs + std::string("mv out.txt done.txt\n"));
  ASSERT_TRUE(ShellExecute("", "C:\\Program Files\\App\\args.sh", "one \"t w o\" C:\\x",
                           "C:\\Program Files\\App", Show::Show));
  const std::string done = Host("C:\\Program Files\\App\\done.txt");
  for (int i = 0; i < 2000 && !HostExists(done); ++i)
    WaitOnSelf(5);
  EXPECT_EQ(ReadHostFile(done), "one\nt w o\n" + PrefixRoot() + "/drive_c/x\n");
}

TEST_F(ProcessTest, ShellExecuteOpensNothingButPrograms) {
  WriteHostFile(Host("C:\\App\\readme.txt"), "text");
  WriteScript("C:\\App\\ok.sh", "exit 0\n");
  EXPECT_FALSE(ShellExecute("open", "C:\\App\\readme.txt", {}, {}, Show::Normal));
  EXPECT_FALSE(ShellExecute("open", "C:\\App\\missing.exe", {}, {}, Show::Normal));
  EXPECT_FALSE(ShellExecute("open", "", {}, {}, Show::Normal));
  EXPECT_FALSE(ShellExecute("print", "C:\\App\\ok.sh", {}, {}, Show::Normal));
  EXPECT_TRUE(ShellExecute("OPEN", "C:\\App\\ok.sh", {}, {}, Show::Normal));
}

TEST(Platform, ReportsNtUnlessTheWindows95FamilyIsChosen) {
  unsetenv("KX_PLATFORM");
  EXPECT_TRUE(IsWindowsNT());
  setenv("KX_PLATFORM", "win95", 1);
  EXPECT_FALSE(IsWindowsNT());
  setenv("KX_PLATFORM", "Win95", 1);
  EXPECT_FALSE(IsWindowsNT());
  setenv("KX_PLATFORM", "nt", 1);
  EXPECT_TRUE(IsWindowsNT());
  unsetenv("KX_PLATFORM");
}

TEST(Platform, TickCountAdvancesAcrossAWait) {
  const uint32_t start = GetTickCount();
  WaitOnSelf(20);
  // Unsigned subtraction copes with the wrap at 2^32.
  EXPECT_GE(static_cast<uint32_t>(GetTickCount() - start), 20u);
}

}  // namespace
}  // namespace kx::os

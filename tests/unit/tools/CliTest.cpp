// What the tools share: control characters of setup and storage texts shown escaped, and the
// password sources (option, file, environment; no prompt without a terminal).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <unistd.h>
#include <csignal>

#include "common/Cli.h"
#include "common/Password.h"
#include "support/TestSupport.h"

namespace kx::tools {
namespace {

using test::ScopedEnv;

// Each case pairs an input with the text Printable must give for it. The cases show bytes below
// 0x20 and the tested bytes 0x7f, 0x80, 0x9b and 0x9f becoming a lowercase \xNN escape. Printable
// ASCII, backslashes and the tested bytes 0xa0, 0xe9 and 0xff pass unchanged, and an empty text
// stays empty.
TEST(Printable, ControlCharactersShowAsHexEscapes) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain C:\\Program Files\\App", "plain C:\\Program Files\\App"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\tline\r\n", "tab\\x09line\\x0d\\x0a"},
      {"\x7f\x80\x9b\x9f", "\\x7f\\x80\\x9b\\x9f"},
      {"caf\xe9 \xa0\xff", "caf\xe9 \xa0\xff"},  // ANSI letters stay
      {"", ""},
  };
  for (const auto& c : cases) {
    // Streaming the expected text names the failing case, since several cases differ only in
    // unprintable bytes.
    EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
  }
}

// Parse builds Args that know the two password options, so each test below states only the argv it
// exercises.
class Passwords : public test::PrefixTest {
 protected:
  static Args Parse(const std::vector<std::string>& argv) {
    return Args(argv, {"--password", "--password-file"}, {});
  }
};

// The file gives its first line, cut at CR LF or LF. A file without a newline gives all of its
// text, and an empty file gives an empty but present password. The option wins when both are
// given, and an unreadable file throws ToolError rather than counting as no password.
TEST_F(Passwords, ComeFromTheOptionThenTheFile) {
  test::WriteHostFile(dir_ / "pw.txt", "from file\r\nsecond line\n");
  test::WriteHostFile(dir_ / "bare.txt", "bare");
  test::WriteHostFile(dir_ / "empty.txt", "");
  EXPECT_EQ(GivenPassword(Parse({"--password", "given"})), "given");
  EXPECT_EQ(GivenPassword(Parse({"--password-file", dir_ / "pw.txt"})), "from file");
  EXPECT_EQ(GivenPassword(Parse({"--password-file", dir_ / "bare.txt"})), "bare");
  EXPECT_EQ(GivenPassword(Parse({"--password-file", dir_ / "empty.txt"})), "");
  EXPECT_EQ(GivenPassword(Parse({"--password", "given", "--password-file", dir_ / "pw.txt"})),
            "given");
  // No option at all gives an empty optional, unlike the empty string that empty.txt gave above.
  EXPECT_FALSE(GivenPassword(Parse({})));
  EXPECT_THROW(GivenPassword(Parse({"--password-file", dir_ / "missing.txt"})), ToolError);
}

TEST_F(Passwords, ANeededOneComesFromTheEnvironmentOrNowhereWithoutATerminal) {
  {
    // KX_PASSWORD answers for both argument values, before any terminal is consulted.
    const ScopedEnv env("KX_PASSWORD", "from env");
    EXPECT_EQ(AskPassword(false), "from env");
    EXPECT_EQ(AskPassword(true), "from env");
  }
  // ScopedEnv put back the outer value when its block ended; unsetting here makes sure no password
  // from the test's own environment remains.
  unsetenv("KX_PASSWORD");
  // Standard input that is no terminal.
  const int saved = dup(0);
  // /dev/null stands in for standard input, so that no terminal is attached.
  const int null = open("/dev/null", O_RDONLY);
  // dup2 returns the new descriptor, 0, on success. ASSERT stops the test before AskPassword could
  // wait on a real terminal.
  ASSERT_EQ(dup2(null, 0), 0);
  EXPECT_FALSE(AskPassword(false));
  // Restoring descriptor 0 from the saved copy keeps later tests reading the run's real standard
  // input.
  dup2(saved, 0);
  close(saved);
  close(null);
}

class OutputFiles : public test::PrefixTest {};

TEST_F(OutputFiles, AreWrittenInAPrivateFolderAndAppearOnlyWhenComplete) {
  const std::string target = dir_ / "out.bin";
  {
    AtomicOutputFile out(target);
    struct stat st;
    // The temporary file lives in a folder of its own, found as the temp path up to its last '/'.
    const std::string folder = out.TempPath().substr(0, out.TempPath().rfind('/'));
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits, so 0700 means
    // owner-only access with no special bits.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // rfind with a start position of 0 is a prefix test: the folder lies beside the target and is
    // named ".out.bin.part-" plus a suffix.
    EXPECT_EQ(folder.rfind(dir_.Path() + "/.out.bin.part-", 0), 0u) << folder;
    out.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("data"), 4));
    // Until Commit, the target name does not exist even though data was written.
    EXPECT_FALSE(test::HostExists(target));
  }
  // Not committed: nothing is left, not even the folder.
  EXPECT_EQ(test::ListHostFolder(dir_.Path()), std::vector<std::string>{"prefix"});
  {
    AtomicOutputFile out(target);
    out.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("data"), 4));
    // Only Commit puts the file under its target name; the destructor alone, as in the block
    // above, discards it.
    out.Commit();
  }
  EXPECT_EQ(test::ReadHostFile(target), "data");
  EXPECT_EQ(test::ListHostFolder(dir_.Path()), (std::vector<std::string>{"out.bin", "prefix"}));

  // A signal that ends the tool takes the unfinished file and its folder along.
  const pid_t pid = fork();
  if (pid == 0) {
    AtomicOutputFile out(dir_ / "killed.bin");
    out.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("part"), 4));
    // With the default action, SIGTERM ends the child without running the destructor, so the
    // listing below shows removal that does not come from the destructor.
    raise(SIGTERM);
    // _exit is reached only if the signal did not end the child, which the WIFSIGNALED check then
    // reports.
    _exit(0);
  }
  int status = 0;
  // Waiting lets the child finish, so the folder listing below sees its final state.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(test::ListHostFolder(dir_.Path()), (std::vector<std::string>{"out.bin", "prefix"}));
}

}  // namespace
}  // namespace kx::tools

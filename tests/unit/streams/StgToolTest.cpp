// stgtool as a user sees it: what each command prints, its exit codes, and that failed
// extractions leave no file behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestBytes.h"
#include "platform/posix/Prefix.h"
#include "streams/FileStream.h"
#include "streams/qvFileStgWriter.h"
#include "support/TestSupport.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int code;
  std::string out, err;
};

class StgToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::posix::AcceptHostPaths(true);  // storages in the test's host folder, as stgtool takes them
    tool_ = std::string(KX_BIN_DIR) + "/stgtool";
    ASSERT_TRUE(fs::exists(tool_)) << "build the stgtool target first";
    test::WriteHostFile(dir_ / "a.txt", "alpha\n");
    test::WriteHostFile(dir_ / "b.bin", test::SampleData(70000, 3));
  }

  ToolRun Stg(const std::string& arguments) {
    const std::string command = "cd '" + dir_.Path() + "' && '" + tool_ + "' " + arguments + " >'" +
                                (dir_ / ".out") + "' 2>'" + (dir_ / ".err") + "'; echo $? >'" +
                                (dir_ / ".rc") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const ToolRun run{std::stoi(test::ReadHostFile(dir_ / ".rc")),
                      test::ReadHostFile(dir_ / ".out"), test::ReadHostFile(dir_ / ".err")};
    fs::remove(dir_ / ".out");
    fs::remove(dir_ / ".err");
    fs::remove(dir_ / ".rc");
    return run;
  }

  // Files of a folder, hidden ones included.
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  void TearDown() override { os::posix::AcceptHostPaths(false); }

  std::string tool_;
  test::TempDir dir_;
};

TEST_F(StgToolTest, CreateListAndExtract) {
  ToolRun r = Stg("create s.stg a.txt b.bin --no-pack --version 1.0");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "   1  a.txt\n"
            "   2  b.bin\n"
            "created s.stg: 2 file(s), version 1.0, flags none\n");
  r = Stg("list s.stg");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "storage: s.stg\n"
            "version: 1.0\n"
            "flags:   none\n"
            "entries: 2 (0 deleted)\n"
            "    ID        SIZE      STORED   ATTR  NAME\n"
            "     1           6           6   0200  a.txt\n"
            "     2       70000       70000   0200  b.bin\n");
  r = Stg("extract s.stg -d out");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "a.txt\nb.bin\n");
  EXPECT_EQ(test::ReadHostFile(dir_ / "out/b.bin"), test::SampleData(70000, 3));
  r = Stg("extract s.stg -d only B.BIN");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(dir_ / "only"), std::vector<std::string>{"b.bin"});
  r = Stg("extract s.stg -d only missing.txt");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "stgtool: s.stg: no stored file named missing.txt\n");
}

TEST_F(StgToolTest, PasswordsAndEveryFlag) {
  ToolRun r = Stg("create p.stg a.txt b.bin --password secret --scramble --auto-compact");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("flags Protected Encrypted Packed Scrambled AutoCompact"),
            std::string::npos);
  for (const char* command : {"list p.stg", "test p.stg", "extract p.stg -d out"}) {
    r = Stg(command);
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_EQ(r.err, "stgtool: p.stg: a password is needed (--password)\n") << command;
    r = Stg(std::string(command) + " --password Secret");
    EXPECT_EQ(r.err, "stgtool: p.stg: wrong password\n") << command;
  }
  r = Stg("test p.stg --password secret");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ok      a.txt (6 bytes)\nok      b.bin (70000 bytes)\n2 passed, 0 failed\n");

  // Encrypted without the password check: a wrong password shows up when unpacking.
  r = Stg("create e.stg a.txt b.bin --password right --encrypt");
  ASSERT_EQ(r.code, 0) << r.err;
  r = Stg("test e.stg --password wrong");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("FAILED  b.bin"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "stgtool: e.stg: 2 damaged file(s)\n");
}

TEST_F(StgToolTest, FailedExtractionLeavesNothingUnderTheTargetName) {
  ASSERT_EQ(Stg("create d.stg a.txt b.bin").code, 0);
  std::string bytes = test::ReadHostFile(dir_ / "d.stg");
  bytes[204 + 18 + 6 + 26 + 300] ^= 0x40;  // inside b.bin's compressed data
  test::WriteHostFile(dir_ / "d.stg", bytes);
  const ToolRun r = Stg("extract d.stg -d out");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "a.txt\n");
  EXPECT_EQ(r.err, "stgtool: cannot extract b.bin: error\n");
  EXPECT_EQ(Names(dir_ / "out"), std::vector<std::string>{"a.txt"});
}

TEST_F(StgToolTest, NamesWithFolderPartsAreRefused) {
  {
    TFileStream out(dir_ / "evil.stg", os::FileMode::CreateAlways);
    TqvFileStgWriter writer(out, {});
    TMemoryStream content("x");
    writer.Add("../escape.txt", content);
    writer.Finish();
  }
  const ToolRun r = Stg("extract evil.stg -d out");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "stgtool: ../escape.txt: unsafe name, not extracted\n");
  EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
}

TEST_F(StgToolTest, DeleteAndCompact) {
  ASSERT_EQ(Stg("create c.stg a.txt b.bin").code, 0);
  const auto before = fs::file_size(dir_ / "c.stg");
  ToolRun r = Stg("delete c.stg B.bin");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "marked 1 entry deleted (the data stays until 'stgtool compact')\n");
  EXPECT_EQ(fs::file_size(dir_ / "c.stg"), before);
  r = Stg("list c.stg");
  EXPECT_NE(r.out.find("0280  b.bin (deleted)\n"), std::string::npos) << r.out;
  r = Stg("extract c.stg -d out");
  EXPECT_EQ(r.out, "a.txt\n");
  r = Stg("compact c.stg");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "compacted c.stg: " + std::to_string(before) + " -> " +
                       std::to_string(fs::file_size(dir_ / "c.stg")) + " bytes\n");
  r = Stg("compact c.stg");
  EXPECT_EQ(r.out, "c.stg: nothing to compact\n");
  r = Stg("delete c.stg nothere.txt");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "stgtool: c.stg: no stored file named nothere.txt\n");
  EXPECT_EQ(Names(dir_.Path()),
            (std::vector<std::string>{"a.txt", "b.bin", "c.stg", "out"}));  // no temporary left
}

TEST_F(StgToolTest, UsageErrorsAndHelp) {
  struct Case {
    const char* arguments;
    int code;
    const char* err;
  };
  const Case cases[] = {
      {"create a.txt", 1, "stgtool: a.txt: exists (--force replaces it)\n"},
      {"create n.stg missing.txt", 1, "stgtool: missing.txt: not a file\n"},
      {"create n.stg a.txt --protect", 2, "stgtool: --protect and --encrypt need --password\n"},
      {"create n.stg --version 2.0", 2, "stgtool: --version must be 1.0 or 1.1\n"},
      {"list", 2, "stgtool: usage: stgtool list FILE [--password P]\n"},
      {"list none.stg", 1, "stgtool: none.stg: storage file does not exist\n"},
      {"list a.txt", 1, "stgtool: a.txt: not a storage file or damaged header\n"},
      {"list a.txt --bogus", 2, "stgtool: unknown option --bogus\n"},
      {"extract a.txt", 2,
       "stgtool: usage: stgtool extract FILE -d DIR [--password P] [NAME...]\n"},
  };
  for (const auto& c : cases) {
    const ToolRun r = Stg(c.arguments);
    EXPECT_EQ(r.code, c.code) << c.arguments;
    EXPECT_EQ(r.err, c.err) << c.arguments;
  }
  EXPECT_FALSE(fs::exists(dir_ / "n.stg"));
  for (const char* command : {"create", "list", "test", "extract", "delete", "compact"}) {
    const ToolRun r = Stg(std::string(command) + " --help");
    EXPECT_EQ(r.code, 0) << command;
    EXPECT_EQ(r.out.rfind(std::string("usage: stgtool ") + command, 0), 0u) << r.out;
  }
}

}  // namespace
}  // namespace kx

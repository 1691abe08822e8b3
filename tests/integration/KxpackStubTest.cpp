// kxpack's choice of the Windows program an .exe setup is built on: the stub beside kxpack, the
// one KXPACK_STUB names, none for other outputs, and a clear error when there is none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace kx {
namespace {

using test::ChildResult;
using test::HostExists;
using test::ReadHostFile;
using test::WriteHostFile;
using ::testing::HasSubstr;

class KxpackStub : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(dir_ / "app.txt", "application");
    WriteHostFile(dir_ / "p.kxp", "[Folders]\napp = C:\\App\n[Files]\napp.txt = app\n");
    stub_ = std::string(KX_TEST_DATA_DIR) + "/pe/resonly.dll";
  }
  ChildResult Pack(const std::string& kxpack, const std::string& output,
                   const std::string& setting) {
    return test::RunChild(kxpack, {"p.kxp", "-o", output, "-q"}, {"KXPACK_STUB=" + setting},
                          dir_.Path());
  }
  std::string Kxpack() const { return std::string(KX_BIN_DIR) + "/kxpack"; }
  // True when the module is a copy of the stub (its own resources kept) with the archive in it.
  bool BuiltOnStub(const std::string& path) {
    const std::string bytes = ReadHostFile(path);
    return bytes.compare(0, 2, "MZ") == 0 && bytes.find("deutsch") != std::string::npos &&
           bytes.size() > ReadHostFile(stub_).size();
  }
  test::TempDir dir_;
  std::string stub_;
};

TEST_F(KxpackStub, ExeOutputTakesTheNamedStubOthersStayResourceModules) {
  ASSERT_EQ(Pack(Kxpack(), "named.exe", stub_).exitCode, 0);
  EXPECT_TRUE(BuiltOnStub(dir_ / "named.exe"));
  ASSERT_EQ(Pack(Kxpack(), "upper.EXE", stub_).exitCode, 0);
  EXPECT_TRUE(BuiltOnStub(dir_ / "upper.EXE"));
  ASSERT_EQ(Pack(Kxpack(), "plain.dll", stub_).exitCode, 0);
  EXPECT_FALSE(BuiltOnStub(dir_ / "plain.dll"));
  ASSERT_EQ(Pack(Kxpack(), "none.exe", "none").exitCode, 0);
  EXPECT_FALSE(BuiltOnStub(dir_ / "none.exe"));
}

TEST_F(KxpackStub, StubBesideKxpackIsTheDefault) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ / "tools");
  fs::copy_file(Kxpack(), dir_ / "tools/kxpack");
  fs::copy_file(stub_, dir_ / "tools/kxsetup.exe");
  ASSERT_EQ(Pack(dir_ / "tools/kxpack", "setup.exe", "").exitCode, 0);
  EXPECT_TRUE(BuiltOnStub(dir_ / "setup.exe"));
}

// The summary's share is the archive's against the files: a stub larger than the files it
// carries does not make a setup look bigger than what it packs.
TEST_F(KxpackStub, SummaryTellsTheArchiveApartFromTheStub) {
  WriteHostFile(dir_ / "app.txt", std::string(2000, 'a'));
  const ChildResult r =
      test::RunChild(Kxpack(), {"p.kxp", "-o", "setup.exe"}, {"KXPACK_STUB=" + stub_}, dir_.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const size_t open = r.out.find(" MB (");
  ASSERT_NE(open, std::string::npos) << r.out;
  const double share = std::stod(r.out.substr(open + 5));
  EXPECT_GT(share, 0.0) << r.out;
  EXPECT_LT(share, 50.0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("%), setup 0.0 MB, in ")) << r.out;
}

TEST_F(KxpackStub, MissingStubIsAClearError) {
  const ChildResult r = Pack(Kxpack(), "setup.exe", dir_ / "no-such-stub.exe");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("KXPACK_STUB names"));
  EXPECT_FALSE(HostExists(dir_ / "setup.exe"));
}

}  // namespace
}  // namespace kx

// The file sections of setup INFs: server registration through shared objects, file attributes
// and deletions, and the order in which Execute runs them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "ActionsTestSupport.h"
#include "base/KxError.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "platform/posix/ProfileCache.h"
#include "support/FileLocker.h"
#include "system/qvINFFiles.h"

namespace kx {
namespace {

using os::FileAttr::Archive;
using os::FileAttr::Hidden;
using os::FileAttr::ReadOnly;
using os::FileAttr::System;

class FileSectionsTest : public test::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    log_.emplace("KX_TESTSERVER_LOG", dir_ / "servers.log");
  }
  void TearDown() override {
    log_.reset();
    ActionsTest::TearDown();
  }
  // Copies the test server NAME.so into the prefix as a Windows path.
  static void InstallServer(const std::string& name, const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(Host(path)).parent_path());
    std::filesystem::copy_file(std::string(KX_BIN_DIR) + "/" + name + ".so", Host(path),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The server calls recorded so far, one "name call" per line.
  std::string Calls() const {
    const std::string log = dir_ / "servers.log";
    return test::HostExists(log) ? test::ReadHostFile(log) : std::string();
  }

  std::optional<test::ScopedEnv> log_;
  TSetupInfFile inf_;
};

// --- servers

struct FlagCase {
  const char* name;
  std::string value;
  bool registers;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
  *os << c.name;
}

class RegisterFlagTest : public FileSectionsTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(RegisterFlagTest, OnlyAnIntegerZeroUnregisters) {
  InstallServer("testserver_a", "C:\\Windows\\System32\\srv_a.dll");
  ASSERT_TRUE(inf_.Execute(
      WriteInf("[Register ActiveX]\r\n<SystemDir>\\srv_a.dll=" + GetParam().value + "\r\n")));
  EXPECT_EQ(Calls(), GetParam().registers ? "a register\n" : "a unregister\n");
}

const FlagCase kFlagCases[] = {
    {"One", "1", true},           {"Zero", "0", false},        {"ZeroZero", "00", false},
    {"DollarZero", "$0", false},  {"CZero", "0x0", false},     {"MinusZero", "-0", false},
    {"Empty", "", true},          {"Word", "no", true},        {"Two", "2", true},
    {"HexNonZero", "0x10", true}, {"NotANumber", "0 0", true},
};

INSTANTIATE_TEST_SUITE_P(Values, RegisterFlagTest, ::testing::ValuesIn(kFlagCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileSectionsTest, ServersAreCalledInOrder) {
  InstallServer("testserver_a", "C:\\Windows\\System32\\srv_a.dll");
  InstallServer("testserver_b", "C:\\Program Files\\App\\srv b.dll");
  ASSERT_TRUE(
      inf_.Execute(WriteInf("[Register ActiveX]\r\n"
                            "<ProgramFilesDir>\\App\\srv b.dll=0\r\n"
                            "C:\\Windows\\System32\\srv_a.dll=1\r\n")));
  EXPECT_EQ(Calls(), "b unregister\na register\n");
}

TEST_F(FileSectionsTest, ServerFailureEndsTheRunBeforeAttributesAndDeletions) {
  InstallServer("testserver_a", "C:\\Windows\\System32\\srv_a.dll");
  InstallServer("testserver_b", "C:\\Windows\\System32\\srv_b.dll");
  Put("C:\\App\\data.txt", "x");
  Put("C:\\App\\old.txt", "x");
  const test::ScopedEnv result("KX_TESTSERVER_RESULT_A", "0x80004005");
  EXPECT_FALSE(
      inf_.Execute(WriteInf("[Register ActiveX]\r\n"
                            "C:\\Windows\\System32\\srv_a.dll=1\r\n"
                            "C:\\Windows\\System32\\srv_b.dll=1\r\n"
                            "[File Attributes]\r\nC:\\App\\data.txt=r\r\n"
                            "[Delete Files]\r\nC:\\App\\old.txt=1\r\n")));
  EXPECT_EQ(Calls(), "a register\n");
  EXPECT_EQ(os::GetFileAttributes("C:\\App\\data.txt") & ReadOnly, 0u);
  EXPECT_TRUE(Exists("C:\\App\\old.txt"));
}

TEST_F(FileSectionsTest, RegisterServerNeedsALibraryWithTheEntryPoint) {
  InstallServer("testserver_regonly", "C:\\Windows\\System32\\regonly.dll");
  Put("C:\\Windows\\System32\\notalib.dll", "just text");
  EXPECT_TRUE(TSetupInfFile::RegisterServer("<SystemDir>\\regonly.dll", true));
  EXPECT_FALSE(TSetupInfFile::RegisterServer("<SystemDir>\\regonly.dll", false));
  EXPECT_FALSE(TSetupInfFile::RegisterServer("<SystemDir>\\missing.dll", true));
  EXPECT_FALSE(TSetupInfFile::RegisterServer("<SystemDir>\\notalib.dll", true));
  EXPECT_EQ(Calls(), "regonly register\n");

  EXPECT_FALSE(
      inf_.Execute(WriteInf("[Register ActiveX]\r\nC:\\Windows\\System32\\missing.dll=1\r\n")));
}

TEST_F(FileSectionsTest, AnyNonZeroResultIsAFailure) {
  InstallServer("testserver_a", "C:\\Windows\\System32\\srv_a.dll");
  for (const char* result : {"1", "-1", "0x80004005"}) {
    const test::ScopedEnv env("KX_TESTSERVER_RESULT", result);
    EXPECT_FALSE(TSetupInfFile::RegisterServer("C:\\Windows\\System32\\srv_a.dll", true)) << result;
  }
  const test::ScopedEnv env("KX_TESTSERVER_RESULT", "0");
  EXPECT_TRUE(TSetupInfFile::RegisterServer("C:\\Windows\\System32\\srv_a.dll", false));
}

// --- attributes

struct AttributeCase {
  const char* name;
  std::string letters;
  uint32_t expected;
};

void PrintTo(const AttributeCase& c, std::ostream* os) {
  *os << c.name;
}

class AttributeLettersTest : public FileSectionsTest,
                             public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(AttributeLettersTest, AddsTheAttributesNamedAnywhereInTheValue) {
  Put("C:\\App\\file.txt", "x");
  // Start from a file without any attribute.
  ASSERT_TRUE(os::SetFileAttributes("C:\\App\\file.txt", 0));
  ASSERT_EQ(os::GetFileAttributes("C:\\App\\file.txt"), os::FileAttr::Normal);
  ASSERT_TRUE(inf_.Execute(
      WriteInf("[File Attributes]\r\nC:\\App\\file.txt=" + GetParam().letters + "\r\n")));
  EXPECT_EQ(os::GetFileAttributes("C:\\App\\file.txt"), GetParam().expected);
}

const AttributeCase kAttributeCases[] = {
    {"ReadOnlyWord", "readonly", ReadOnly | Archive},
    {"Archive", "a", Archive},
    {"Hidden", "h", Hidden},
    {"System", "s", System},
    {"UpperCase", "HRS", Hidden | ReadOnly | System},
    {"ArchiveWord", "archive", Archive | ReadOnly | Hidden},
    {"HiddenWord", "hidden", Hidden},
    {"OtherLetters", "xyz", os::FileAttr::Normal},
    {"Empty", "", os::FileAttr::Normal},
};

INSTANTIATE_TEST_SUITE_P(Letters, AttributeLettersTest, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileSectionsTest, AttributesAreOnlyAddedAndMissingFilesAreSkipped) {
  Put("C:\\Program Files\\App\\a.dll", "x");
  ASSERT_TRUE(os::SetFileAttributes("C:\\Program Files\\App\\a.dll", Hidden | Archive));
  ASSERT_TRUE(
      inf_.Execute(WriteInf("[File Attributes]\r\n"
                            "C:\\App\\missing.dll=r\r\n"
                            "<ProgramFilesDir>\\App\\a.dll=r\r\n")));
  EXPECT_EQ(os::GetFileAttributes("C:\\Program Files\\App\\a.dll"), Hidden | Archive | ReadOnly);
  // Read-only is the absence of write permission on the host.
  std::error_code ec;
  const auto perms =
      std::filesystem::status(Host("C:\\Program Files\\App\\a.dll"), ec).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

// --- deletions

TEST_F(FileSectionsTest, DeletesWhatItCanAndAlwaysSucceeds) {
  Put("C:\\App\\a.tmp", "x");
  Put("C:\\Windows\\Temp\\b.tmp", "x");
  Put("C:\\App\\readonly.tmp", "x");
  Put("C:\\App\\locked.tmp", "x");
  ASSERT_TRUE(os::SetFileAttributes("C:\\App\\readonly.tmp", ReadOnly));
  test::FileLocker locker(Host("C:\\App\\locked.tmp"));
  EXPECT_TRUE(
      inf_.Execute(WriteInf("[Delete Files]\r\n"
                            "C:\\App\\a.tmp=1\r\n"
                            "C:\\App\\missing.tmp=1\r\n"
                            "C:\\App\\readonly.tmp=1\r\n"
                            "C:\\App\\locked.tmp=1\r\n"
                            "<TempDir>b.tmp=\r\n")));
  EXPECT_FALSE(Exists("C:\\App\\a.tmp"));
  EXPECT_FALSE(Exists("C:\\Windows\\Temp\\b.tmp"));
  EXPECT_TRUE(Exists("C:\\App\\readonly.tmp"));
  EXPECT_TRUE(Exists("C:\\App\\locked.tmp"));
}

TEST_F(FileSectionsTest, NameCutByTheKeyListBufferIsNotActedOn) {
  // A 4-byte first key and 21-byte names: the 8,192-byte list is cut 16 bytes into name 389, at
  // "C:\D\n_00389.txt", which is another existing file.
  std::string text = "[Delete Files]\r\nC:\\p=1\r\n";
  for (int i = 0; i < 400; ++i) {
    const std::string name = "C:\\D\\n_" + std::string(5 - std::to_string(i).size(), '0') +
                             std::to_string(i) + ".txt.old";
    ASSERT_EQ(name.size(), 20u);
    Put(name, "x");
    text += name + "=1\r\n";
  }
  Put("C:\\D\\n_00389.txt", "keep");
  const std::string inf = WriteInf(text);
  const std::string keys =
      os::GetPrivateProfileString("Delete Files", nullptr, "", kInfKeyListBufferSize, inf);
  ASSERT_TRUE(keys.ends_with(std::string("C:\\D\\n_00389.txt") + '\0'));

  ASSERT_TRUE(inf_.Execute(inf));
  EXPECT_FALSE(Exists("C:\\D\\n_00000.txt.old"));
  EXPECT_FALSE(Exists("C:\\D\\n_00388.txt.old"));
  EXPECT_EQ(Content("C:\\D\\n_00389.txt"), "keep");
  EXPECT_TRUE(Exists("C:\\D\\n_00389.txt.old"));
  EXPECT_TRUE(Exists("C:\\D\\n_00399.txt.old"));
}

TEST_F(FileSectionsTest, ReadsKeysInFileOrder) {
  const std::string inf = WriteInf(
      "[Delete Files]\r\nC:\\b=1\r\n; C:\\comment=1\r\nC:\\a=\r\nc:\\B=2\r\n[Other]\r\nx=1\r\n");
  EXPECT_EQ(ReadInfSectionKeys(inf, "delete files").Lines(),
            (std::vector<std::string>{"C:\\b", "C:\\a", "c:\\B"}));
  EXPECT_EQ(ReadInfSectionPairs(inf, "Delete Files").Lines(),
            (std::vector<std::string>{"C:\\b=1"}));
}

// --- the file as a whole

TEST_F(FileSectionsTest, AnInfIsParsedOnceHoweverManyLinesItHas) {
  std::string inf = "[File Attributes]\r\n";
  for (int i = 0; i < 500; ++i) {
    Put("C:\\App\\f" + std::to_string(i), "x");
    inf += "C:\\App\\f" + std::to_string(i) + "=h\r\n";
  }
  const std::string path = WriteInf(inf + std::string(1 << 20, ';') + "\r\n");
  const size_t before = os::posix::ProfileParses();
  EXPECT_TRUE(inf_.Execute(path));
  EXPECT_EQ(os::posix::ProfileParses() - before, 1u);
  EXPECT_EQ(os::GetFileAttributes("C:\\App\\f499") & Hidden, Hidden);
}

TEST_F(FileSectionsTest, AnInfAboveTheSizeLimitRaisesItsReason) {
  const std::string path = WriteInf("[Delete Files]\r\nC:\\App\\keep.txt=1\r\n");
  Put("C:\\App\\keep.txt", "keep");
  ASSERT_EQ(truncate(Host(path).c_str(), os::kMaxProfileFileSize + 1), 0);
  try {
    inf_.Execute(path);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), os::ProfileTooLargeMessage(path));
  }
  EXPECT_TRUE(Exists("C:\\App\\keep.txt"));
}

}  // namespace
}  // namespace kx

// The extractor base: reading the archive, the password check, the default steps, the
// extraction loop and the entry point.
#include <gtest/gtest.h>

#include <functional>

#include "archive/ExtractionLoop.h"
#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Stream.h"
#include "dialogs/Ui.h"
#include "driver/kxExtract.h"
#include "driver/kxExtractSL.h"
#include "driver/qvSetup.h"
#include "platform/Files.h"
#include "streams/qvBlowFish.h"
#include "support/ArchiveBuilder.h"
#include "support/ComponentFixtures.h"
#include "support/FakeUi.h"
#include "support/ScriptedUi.h"
#include "support/SmallTmpfs.h"
#include "support/TestSupport.h"
#include "system/Paths.h"

namespace kx {
namespace {

using test::ArchivePlan;
using test::FakeUi;
using test::TestFile;

// Records what the loop does with the progress dialog; cancelAfter makes SetPosition report a
// cancel request once file N has started.
class FakeProgress : public TProgressControl {
 public:
  std::vector<int> positions;
  std::vector<std::string> started;
  std::optional<bool> finished;
  int cancelAt = -1;

  bool SetPosition(int percent) override {
    positions.push_back(percent);
    return cancelAt < 0 || static_cast<int>(started.size()) <= cancelAt;
  }
  void Finish(bool success) override { finished = success; }
  void FileStarted(int, const std::string& path) override { started.push_back(path); }
};

// The plain extractor with a full header, so that archives of the setup variant can be read.
class TestExtractor : public TKXExtractor {
 public:
  TestExtractor() : TKXExtractor(std::make_unique<TKXHeaderSL>()) {}
  std::function<bool(std::string&, const TFileInfo&)> prepare;
  std::vector<std::string> done;

  bool PrepareFile(std::string& path, const TFileInfo& info) override {
    if (prepare && !prepare(path, info)) return false;
    return TKXExtractor::PrepareFile(path, info);
  }
  void FileDone(const std::string& path, const TFileInfo&) override { done.push_back(path); }
};

class Extractor : public test::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    auto ui = std::make_unique<FakeUi>();
    ui_ = ui.get();
    SetUserInterface(std::move(ui));
  }
  void TearDown() override {
    SetUserInterface(nullptr);
    PrefixTest::TearDown();
  }
  // Reads plan into the extractor; the stream lives in the fixture.
  bool Read(TestExtractor& extractor, const ArchivePlan& plan) {
    stream_ = std::make_unique<TMemoryStream>(test::BuildArchive(plan));
    return extractor.ReadArchive(*stream_);
  }
  static ArchivePlan Files(int count) {
    ArchivePlan plan;
    for (int i = 0; i < count; ++i) {
      plan.files.push_back({"file" + std::to_string(i) + ".txt", "content " + std::to_string(i)});
    }
    return plan;
  }
  std::string Target(const std::string& name) {
    return test::ReadHostFile(Host("C:\\Out\\" + name));
  }

  FakeUi* ui_ = nullptr;
  std::unique_ptr<TMemoryStream> stream_;
};

TEST_F(Extractor, ReadsTheMessageTableIntoLines) {
  ArchivePlan plan;
  plan.messages = {"Setup", "Product", std::string("cut\0here", 8)};
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, plan));
  EXPECT_EQ(extractor.Messages.Lines(), (std::vector<std::string>{"Setup", "Product", "cut"}));
  EXPECT_EQ(extractor.Message(1), "Product");
  EXPECT_THROW(extractor.Message(3), Exception);
  EXPECT_TRUE(ui_->boxes.empty());
}

TEST_F(Extractor, ReportsAnUnreadableArchiveAsInvalidFormat) {
  const std::string good = test::BuildArchive(Files(1));
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"cut in the header", good.substr(0, 10)},
      {"empty message table",
       [] {
         ArchivePlan plan;
         plan.messages = {};
         return test::BuildArchive(plan);
       }()},
      {"message table that starts with a zero byte",
       [] {
         ArchivePlan plan;
         plan.messages = {std::string("\0abc", 4)};
         return test::BuildArchive(plan);
       }()},
  };
  for (const auto& [what, bytes] : cases) {
    ui_->boxes.clear();
    TestExtractor extractor;
    TMemoryStream stream(bytes);
    EXPECT_FALSE(extractor.ReadArchive(stream)) << what;
    ASSERT_EQ(ui_->boxes.size(), 1u) << what;
    EXPECT_EQ(ui_->boxes[0].text, "Invalid file format.");
    EXPECT_EQ(ui_->boxes[0].caption, "Error");
    EXPECT_EQ(ui_->boxes[0].style, Mb::IconError | Mb::SetForeground);
  }
}

TEST_F(Extractor, TheSetupExpandsItsFolderEntriesWhenItReadsTheArchive) {
  ArchivePlan plan;
  plan.settings = [](TKXHeaderSL& h) {
    h.Folders = {"<TempDir>", "<ProgramFilesDir>\\App", "<ProductName>"};
    h.DefaultFolder = "<ProgramFilesDir>";
  };
  TKXExtractorSL extractor;
  stream_ = std::make_unique<TMemoryStream>(test::BuildArchive(plan));
  ASSERT_TRUE(extractor.ReadArchive(*stream_));
  EXPECT_EQ(extractor.ExpandedFolders.Lines(),
            (std::vector<std::string>{GetTempFolder(), "C:\\Program Files\\App", "<ProductName>"}));
  // Expanded only when used.
  EXPECT_EQ(extractor.HeaderSL().DefaultFolder, "<ProgramFilesDir>");
  EXPECT_EQ(extractor.HeaderSL().Folders[0], "<TempDir>");
}

TEST_F(Extractor, AcceptsOnlyThePasswordItself) {
  ArchivePlan plan = Files(1);
  plan.password = "Secret";
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, plan));
  for (const char* wrong : {"secret", "Secre", "Secret ", "", "x"}) {
    EXPECT_FALSE(extractor.CheckPassword(wrong)) << wrong;
    EXPECT_EQ(extractor.Password, "");
  }
  EXPECT_TRUE(extractor.CheckPassword("Secret"));
  EXPECT_EQ(extractor.Password, "Secret");
}

// The setup and kxtool share one check: the zero byte after the password must lie inside the
// block, so a password that fills the whole block is never taken.
TEST_F(Extractor, APasswordThatFillsTheWholeCheckBlockIsRefused) {
  ArchivePlan plan = Files(1);
  plan.password = "pw";
  std::string bytes = test::BuildArchive(plan);
  ASSERT_EQ(LoadU16(bytes.data() + 2), 8);
  std::string block = "12345678";
  EncryptWithPassword(block.data(), 8, block);
  bytes.replace(4, 8, block);
  TestExtractor extractor;
  TMemoryStream stream(bytes);
  ASSERT_TRUE(extractor.ReadArchive(stream));
  EXPECT_FALSE(extractor.CheckPassword("12345678"));
  EXPECT_FALSE(extractor.CheckPassword("pw"));
  EXPECT_EQ(extractor.Password, "");
}

TEST_F(Extractor, WithoutPasswordOptionAsksNothingAndKeepsThePasswordEmpty) {
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, Files(1)));
  extractor.Password = "left over";
  EXPECT_TRUE(extractor.GetPassword());
  EXPECT_EQ(extractor.Password, "");
}

TEST_F(Extractor, ExtractsEveryFileIntoTheTargetFolder) {
  ArchivePlan plan = Files(3);
  plan.password = "pw";
  plan.files[1].pack = false;
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, plan));
  ASSERT_TRUE(extractor.CheckPassword("pw"));
  extractor.TargetFolder = "C:\\Out";
  FakeProgress progress;
  extractor.ExtractAll(progress);
  EXPECT_EQ(progress.finished, true);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Target("file" + std::to_string(i) + ".txt"), "content " + std::to_string(i));
  }
  EXPECT_EQ(extractor.done, (std::vector<std::string>{"C:\\Out\\file0.txt", "C:\\Out\\file1.txt",
                                                      "C:\\Out\\file2.txt"}));
  EXPECT_TRUE(ui_->boxes.empty());
}

TEST_F(Extractor, MovesTheBarInStepsRoundedHalfToEven) {
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, Files(8)));
  extractor.TargetFolder = "C:\\Out";
  FakeProgress progress;
  extractor.ExtractAll(progress);
  // A fast run holds the bar at 95 before the final 100.
  EXPECT_EQ(progress.positions, (std::vector<int>{6, 12, 25, 38, 50, 62, 75, 88, 100, 95, 100}));
}

TEST_F(Extractor, AnArchiveWithoutFilesCompletesAtOnce) {
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, Files(0)));
  FakeProgress progress;
  extractor.ExtractAll(progress);
  EXPECT_EQ(progress.positions, std::vector<int>{100});
  EXPECT_EQ(progress.finished, true);
}

TEST_F(Extractor, ASkippedFileKeepsItsTurnAndTheNextBodyIsRead) {
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, Files(3)));
  extractor.TargetFolder = "C:\\Out";
  extractor.prepare = [](std::string& path, const TFileInfo&) {
    return path.find("file1") == std::string::npos;
  };
  FakeProgress progress;
  extractor.ExtractAll(progress);
  EXPECT_FALSE(test::HostExists(Host("C:\\Out\\file1.txt")));
  EXPECT_EQ(Target("file2.txt"), "content 2");
  EXPECT_EQ(extractor.done.size(), 3u);
  EXPECT_EQ(progress.positions, (std::vector<int>{17, 33, 67, 100, 95, 100}));
}

TEST_F(Extractor, IgnoreBeforeTheBodyWasReadSkipsOnlyThatFile) {
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, Files(6)));
  extractor.TargetFolder = "C:\\Out";
  // A folder in the way of file 3 makes its creation fail before its body is read.
  test::WriteHostFile(Host("C:\\Out") + "/file3.txt/inside", "x");
  ui_->answerBox = [](const FakeUi::Box& box) {
    EXPECT_EQ(box.style & Mb::ButtonsMask, Mb::AbortRetryIgnore);
    return Id::Ignore;
  };
  FakeProgress progress;
  extractor.ExtractAll(progress);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].caption, "Error");
  EXPECT_EQ(ui_->boxes[0].text, CannotWriteMessage("C:\\Out\\file3.txt"));
  EXPECT_NE(ui_->boxes[0].text.find("Cannot write to file:\r\n\"C:\\Out\\file3.txt\"\r\n"),
            std::string::npos);
  for (int i : {0, 1, 2, 4, 5}) {
    EXPECT_EQ(Target("file" + std::to_string(i) + ".txt"), "content " + std::to_string(i));
  }
  EXPECT_EQ(progress.finished, true);
  // No FileDone for the ignored file.
  EXPECT_EQ(extractor.done.size(), 5u);
}

TEST_F(Extractor, RetryStartsTheSameFileAgain) {
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, Files(2)));
  extractor.TargetFolder = "C:\\Out";
  test::WriteHostFile(Host("C:\\Out") + "/file0.txt/inside", "x");
  ui_->answerBox = [this](const FakeUi::Box&) {
    test::RemoveTree(Host("C:\\Out\\file0.txt"));
    return Id::Retry;
  };
  FakeProgress progress;
  extractor.ExtractAll(progress);
  EXPECT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(Target("file0.txt"), "content 0");
  EXPECT_EQ(Target("file1.txt"), "content 1");
  EXPECT_EQ(progress.finished, true);
}

TEST_F(Extractor, AFileThatDoesNotFitTheDiskIsDeletedAfterTheError) {
  const test::SmallTmpfs disk(Host("C:\\Out"), 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  ArchivePlan plan;
  plan.files = {{"a.txt", "alpha"}, {"big.bin", test::NoiseBytes(256 * 1024), false}};
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, plan));
  extractor.TargetFolder = "C:\\Out";
  ui_->answerBox = [](const FakeUi::Box&) { return Id::Ok; };
  FakeProgress progress;
  extractor.ExtractAll(progress);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, CannotWriteMessage("C:\\Out\\big.bin"));
  EXPECT_EQ(ui_->boxes[0].style & Mb::ButtonsMask, Mb::OkCancel);
  EXPECT_EQ(Target("a.txt"), "alpha");
  EXPECT_EQ(test::ListHostFolder(Host("C:\\Out")), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(progress.finished, false);
}

TEST_F(Extractor, AnErrorAfterTheBodyWasReadOffersOnlyOkAndCancel) {
  for (int answer : {Id::Ok, Id::Cancel}) {
    ArchivePlan plan = Files(3);
    TestExtractor extractor;
    const std::string good = test::BuildArchive(plan);
    // Corrupt the middle of file 1's zlib body (bodies close the archive, in order).
    std::string bad = good;
    stream_.reset();
    ASSERT_TRUE(Read(extractor, plan));
    const uint32_t s1 = extractor.Header().File(1).StoredSize;
    const uint32_t s2 = extractor.Header().File(2).StoredSize;
    bad[bad.size() - s2 - s1 / 2] ^= 0x55;
    bad[bad.size() - s2 - 1] ^= 0x55;
    TestExtractor again;
    TMemoryStream stream(bad);
    ASSERT_TRUE(again.ReadArchive(stream));
    again.TargetFolder = "C:\\Out";
    ui_->boxes.clear();
    ui_->answerBox = [answer](const FakeUi::Box&) { return answer; };
    FakeProgress progress;
    again.ExtractAll(progress);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].style & Mb::ButtonsMask, Mb::OkCancel);
    EXPECT_EQ(progress.finished, false);
    EXPECT_FALSE(test::HostExists(Host("C:\\Out\\file2.txt")));
  }
}

TEST_F(Extractor, ABodyThatInflatesPastItsRecordedSizeIsReportedAfterThatSize) {
  for (int answer : {Id::Ok, Id::Cancel}) {
    ArchivePlan plan = Files(3);
    plan.files[1].data = std::string(1 << 20, 'z');
    std::string bytes = test::BuildArchive(plan);
    StoreU32(bytes.data() + test::FindRecordFields(bytes, 1).fileSize, 1000);
    TestExtractor extractor;
    TMemoryStream stream(bytes);
    ASSERT_TRUE(extractor.ReadArchive(stream));
    extractor.TargetFolder = "C:\\Out";
    ui_->boxes.clear();
    ui_->answerBox = [answer](const FakeUi::Box&) { return answer; };
    FakeProgress progress;
    extractor.ExtractAll(progress);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, CannotWriteMessage("C:\\Out\\file1.txt"));
    EXPECT_EQ(ui_->boxes[0].style & Mb::ButtonsMask, Mb::OkCancel);
    EXPECT_EQ(progress.finished, false);
    EXPECT_EQ(Target("file0.txt"), "content 0");
    // Nothing past the recorded size was written.
    const std::string host = Host("C:\\Out\\file1.txt");
    if (test::HostExists(host)) {
      EXPECT_LE(test::ReadHostFile(host).size(), 1000u);
    }
    EXPECT_FALSE(test::HostExists(Host("C:\\Out\\file2.txt")));
  }
}

TEST_F(Extractor, RefusesFileNamesThatLeaveTheirFolder) {
  for (const char* name :
       {"..", "..\\evil.txt", "a/b", "C:x", "", "\\evil.txt", "sub\\", "sub\\\\x.txt",
        "sub\\.\\x.txt", "sub\\..\\..\\evil.txt", "sub/x.txt", "C:\\evil.txt"}) {
    ArchivePlan plan;
    plan.files = {{name, "bad"}, {"good.txt", "good"}};
    TestExtractor extractor;
    ASSERT_TRUE(Read(extractor, plan));
    extractor.TargetFolder = "C:\\Out\\Deep";
    ui_->boxes.clear();
    ui_->answerBox = [](const FakeUi::Box&) { return Id::Ignore; };
    FakeProgress progress;
    extractor.ExtractAll(progress);
    EXPECT_EQ(ui_->boxes.size(), 1u) << name;
    EXPECT_EQ(test::ReadHostFile(Host("C:\\Out\\Deep\\good.txt")), "good") << name;
    EXPECT_FALSE(test::HostExists(Host("C:\\Out\\evil.txt"))) << name;
  }
  EXPECT_TRUE(IsPlainFileName("a..b.txt"));
  EXPECT_TRUE(IsPlainFileName("..."));
  EXPECT_FALSE(IsPlainFileName("sub\\x.txt"));
  EXPECT_TRUE(IsPlainEntryName("sub\\x.txt"));
  EXPECT_TRUE(IsPlainEntryName("a..b\\...\\x"));
}

TEST_F(Extractor, ANameWithASubfolderPathIsWrittenIntoSubfoldersOfItsFolder) {
  ArchivePlan plan;
  plan.files = {{"bin\\tools\\x.dll", "x"}, {"bin\\y.dll", "y"}, {"z.txt", "z"}};
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, plan));
  extractor.TargetFolder = "C:\\Out";
  FakeProgress progress;
  extractor.ExtractAll(progress);
  EXPECT_EQ(progress.finished, true);
  EXPECT_TRUE(ui_->boxes.empty());
  EXPECT_EQ(Target("bin\\tools\\x.dll"), "x");
  EXPECT_EQ(Target("bin\\y.dll"), "y");
  EXPECT_EQ(Target("z.txt"), "z");
  EXPECT_EQ(extractor.done, (std::vector<std::string>{"C:\\Out\\bin\\tools\\x.dll",
                                                      "C:\\Out\\bin\\y.dll", "C:\\Out\\z.txt"}));
}

TEST_F(Extractor, CancelTakesEffectAfterTheCurrentFile) {
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, Files(10)));
  extractor.TargetFolder = "C:\\Out";
  FakeProgress progress;
  progress.cancelAt = 4;  // pressed while file 4 (the fifth) is written
  extractor.ExtractAll(progress);
  EXPECT_EQ(progress.finished, false);
  EXPECT_EQ(Target("file4.txt"), "content 4");
  EXPECT_FALSE(test::HostExists(Host("C:\\Out\\file5.txt")));
  // The file written last is not passed to FileDone.
  EXPECT_EQ(extractor.done.size(), 4u);
}

TEST_F(Extractor, AReadOnlyTargetIsReplaced) {
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, Files(1)));
  extractor.TargetFolder = "C:\\Out";
  test::WriteHostFile(Host("C:\\Out") + "/file0.txt", "old");
  ASSERT_TRUE(
      os::SetFileAttributes("C:\\Out\\file0.txt", os::FileAttr::ReadOnly | os::FileAttr::Hidden));
  FakeProgress progress;
  extractor.ExtractAll(progress);
  EXPECT_EQ(Target("file0.txt"), "content 0");
}

class Steps : public Extractor {};

TEST_F(Steps, TheWelcomeQuestionIsSkippedForAnEmptyTextOrAFullStop) {
  for (const char* text : {"", "."}) {
    ArchivePlan plan;
    plan.messages[3] = text;
    TestExtractor extractor;
    ASSERT_TRUE(Read(extractor, plan));
    EXPECT_TRUE(extractor.ConfirmStart());
  }
  EXPECT_TRUE(ui_->boxes.empty());
  for (int answer : {Id::Ok, Id::Cancel}) {
    ArchivePlan plan;
    plan.messages[2] = "Hello";
    plan.messages[3] = "Go on?\\nReally";
    TestExtractor extractor;
    ASSERT_TRUE(Read(extractor, plan));
    ui_->answerBox = [answer](const FakeUi::Box&) { return answer; };
    EXPECT_EQ(extractor.ConfirmStart(), answer == Id::Ok);
    EXPECT_EQ(ui_->boxes.back().text, "Go on?\r\nReally");
    EXPECT_EQ(ui_->boxes.back().caption, "Hello");
    EXPECT_EQ(ui_->boxes.back().style, Mb::IconQuestion | Mb::OkCancel);
  }
}

TEST_F(Steps, ACancelledBrowserAsksWhetherToExit) {
  ArchivePlan plan;
  plan.options = Option::AskTargetFolder;
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, plan));
  // Cancel, No (browse again), then a folder.
  ui_->browse = [this](std::string& folder) {
    if (ui_->browsed < 2) return false;
    folder = "C:\\Chosen";
    return true;
  };
  ui_->answerBox = [](const FakeUi::Box& box) {
    EXPECT_EQ(box.text, "Do you want to exit now?");
    EXPECT_EQ(box.caption, "Test Setup");
    return Id::No;
  };
  EXPECT_TRUE(extractor.GetTargetFolder());
  EXPECT_EQ(extractor.TargetFolder, "C:\\Chosen\\");
  EXPECT_EQ(ui_->browsed, 2);

  TestExtractor quitting;
  ASSERT_TRUE(Read(quitting, plan));
  ui_->browse = [](std::string&) { return false; };
  ui_->answerBox = [](const FakeUi::Box&) { return Id::Yes; };
  EXPECT_FALSE(quitting.GetTargetFolder());
}

TEST_F(Steps, NumberedSubfolderTakesTheFirstFreeNumber) {
  ArchivePlan plan;
  plan.options = Option::AskTargetFolder | Option::NumberedSubfolder;
  plan.messages[21] = "Setup%d";
  for (const char* existing : {"Setup1", "Setup2"}) {
    ASSERT_TRUE(os::CreateDirectory("C:\\" + std::string(existing)));
  }
  ui_->browse = [](std::string& folder) {
    folder = "C:\\";
    return true;
  };
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, plan));
  EXPECT_TRUE(extractor.GetTargetFolder());
  EXPECT_EQ(extractor.TargetFolder, "C:\\Setup3\\");
}

TEST_F(Steps, RefusesANumberedSubfolderPatternWithoutOneIntegerPlaceholder) {
  for (const char* pattern : {"Setup", "Setup%s", "%d-%d", "Setup%n", "%5.2f"}) {
    ArchivePlan plan;
    plan.options = Option::AskTargetFolder | Option::NumberedSubfolder;
    plan.messages[21] = pattern;
    ui_->browse = [](std::string& folder) {
      folder = "C:\\";
      return true;
    };
    TestExtractor extractor;
    ASSERT_TRUE(Read(extractor, plan));
    EXPECT_THROW(extractor.GetTargetFolder(), Exception) << pattern;
  }
  ArchivePlan plan;
  plan.options = Option::AskTargetFolder | Option::NumberedSubfolder;
  plan.messages[21] = "%%Copy %03d";
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, plan));
  EXPECT_TRUE(extractor.GetTargetFolder());
  EXPECT_EQ(extractor.TargetFolder, "C:\\%Copy 001\\");
}

TEST_F(Steps, ANumberedSubfolderIsBoundedAndStaysInsideTheTargetFolder) {
  const std::string longName(250, 'n');
  for (const std::string& pattern :
       {std::string("%2000000000d"), std::string("%.2000000000d"), std::string("%260d"),
        std::string("x%99999999999999999999d"), longName + "%9d", std::string("..\\..\\Up%d"),
        std::string("Sub\\..\\..\\Up%d"), std::string("\\Root%d"), std::string("D:\\x%d"),
        std::string("/tmp/x%d")}) {
    ArchivePlan plan;
    plan.options = Option::AskTargetFolder | Option::NumberedSubfolder;
    plan.messages[21] = pattern;
    ui_->browse = [](std::string& folder) {
      folder = "C:\\Target";
      return true;
    };
    TestExtractor extractor;
    ASSERT_TRUE(Read(extractor, plan));
    try {
      extractor.GetTargetFolder();
      ADD_FAILURE() << pattern;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid numbered-subfolder pattern \"" + pattern + "\"");
    }
  }
  // A width below MAX_PATH and a subfolder of a subfolder are fine.
  ArchivePlan plan;
  plan.options = Option::AskTargetFolder | Option::NumberedSubfolder;
  plan.messages[21] = "Copies\\%05d";
  ui_->browse = [](std::string& folder) {
    folder = "C:\\Target";
    return true;
  };
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, plan));
  EXPECT_TRUE(extractor.GetTargetFolder());
  EXPECT_EQ(extractor.TargetFolder, "C:\\Target\\Copies\\00001\\");
}

TEST_F(Steps, AMissingMessageLineEndsTheStepWithTheListError) {
  ArchivePlan plan;
  plan.options = Option::AskTargetFolder | Option::NumberedSubfolder;
  plan.messages.resize(21);
  ui_->browse = [](std::string& folder) {
    folder = "C:\\";
    return true;
  };
  TestExtractor extractor;
  ASSERT_TRUE(Read(extractor, plan));
  try {
    extractor.GetTargetFolder();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (21)");
  }
}

class EntryPoint : public Extractor {};

TEST_F(EntryPoint, ReadsTheArchiveOfTheModuleNamedByTheParameter) {
  ArchivePlan plan = Files(1);
  plan.messages[3] = "";
  const std::string module = "C:\\Setup\\setup.dll";
  test::WriteHostFile(Host(module), test::BuildSetupModule(plan));
  bool executed = false;
  class Probe : public TestExtractor {
   public:
    explicit Probe(bool& executed) : executed_(executed) {}
    bool Execute() override {
      executed_ = Message(0) == "Test Setup" && Header().FileCount() == 1;
      return true;
    }

   private:
    bool& executed_;
  };
  const TRunOutcome outcome = RunSetup(
      module, [&] { return std::make_unique<Probe>(executed); }, "setup.dll");
  EXPECT_TRUE(executed);
  EXPECT_EQ(outcome.code, RunCode::Completed);
  EXPECT_EQ(outcome.reason, "");
}

TEST_F(EntryPoint, EndsSilentlyWithAReasonWhenThereIsNoArchive) {
  test::WriteHostFile(Host("C:\\plain.dll"), test::BuildSetupModule(Files(0)).substr(0, 64));
  struct Case {
    const char* what;
    std::string parameter;
    std::string reason;
  } cases[] = {
      {"missing file", "C:\\missing.dll", "cannot load the module C:\\missing.dll"},
      {"not a module", "C:\\plain.dll", "cannot load the module C:\\plain.dll"},
      {"own module without archive", "", "shown.exe has no KX_STORAGE resource: it is not a setup"},
  };
  for (const Case& c : cases) {
    const TRunOutcome outcome = RunSetup(
        c.parameter, [] { return std::make_unique<TestExtractor>(); }, "shown.exe");
    EXPECT_EQ(outcome.code, RunCode::Aborted) << c.what;
    EXPECT_EQ(outcome.reason, c.reason) << c.what;
  }
  EXPECT_TRUE(ui_->boxes.empty());
}

TEST_F(EntryPoint, TheSilentAbortEndsTheRunWithItsReason) {
  ArchivePlan plan;
  plan.messages[3] = "";
  const std::string module = "C:\\setup.dll";
  test::WriteHostFile(Host(module), test::BuildSetupModule(plan));
  class Vetoed : public TestExtractor {
    bool Execute() override { throw EAbort("the plug-in said no"); }
  };
  const TRunOutcome outcome = RunSetup(
      module, [] { return std::make_unique<Vetoed>(); }, "setup.dll");
  EXPECT_EQ(outcome.code, RunCode::Aborted);
  EXPECT_EQ(outcome.reason, "the plug-in said no");
  EXPECT_TRUE(ui_->boxes.empty());
}

TEST_F(EntryPoint, TheFirstReasonAStepGivesStands) {
  ArchivePlan plan = Files(1);
  plan.messages[3] = "";
  const std::string module = "C:\\setup.dll";
  test::WriteHostFile(Host(module), test::BuildSetupModule(plan));
  class Failing : public TestExtractor {
    bool Execute() override { return Stop("the first step failed") || Stop("a later one too"); }
  };
  const TRunOutcome outcome = RunSetup(
      module, [] { return std::make_unique<Failing>(); }, "setup.dll");
  EXPECT_EQ(outcome.code, RunCode::Aborted);
  EXPECT_EQ(outcome.reason, "the first step failed");
}

}  // namespace
}  // namespace kx

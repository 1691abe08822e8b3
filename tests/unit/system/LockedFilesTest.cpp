// Locked-file replacement: diverting targets that are in use to temporary names, and scheduling
// the replacements through delayed moves (NT) or WININIT.INI (Windows 95).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ActionsTestSupport.h"
#include "base/KxError.h"
#include "platform/Files.h"
#include "support/FileLocker.h"
#include "system/LockedFiles.h"

namespace kx {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Registry key under HKEY_LOCAL_MACHINE whose PendingFileRenameOperations value holds the NT
// delayed moves.
constexpr const char* kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";
// WININIT.INI as seen inside the prefix; the Windows 95 path writes here.
constexpr const char* kWininit = "C:\\Windows\\WININIT.INI";

class LockedFilesTest : public test::ActionsTest {
 protected:
  // The prepared path of target, written with content as the extraction writes it.
  std::string PrepareAndWrite(const std::string& target, const std::string& content) {
    // PrepareLockedFile rewrites the path in place, so a copy is passed and the caller's target
    // stays intact.
    std::string path = target;
    // When the target is locked, the temporary name and the target are appended to the two lists
    // at the same index.
    PrepareLockedFile(path, &temporaries_, &finals_);
    std::optional<os::File> file = os::File::Open(path, os::FileMode::CreateAlways);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a helper that returns a value.
    EXPECT_TRUE(file) << path;
    if (file) file->Write(content.data(), static_cast<int32_t>(content.size()));
    return path;
  }
  // Empty when no delayed move has been registered.
  static std::optional<os::RegValue> Pending() {
    return Query(os::RootKey::LocalMachine, kSessionManager, "PendingFileRenameOperations");
  }

  // Parallel lists: entry i of temporaries_ replaces entry i of finals_.
  TStringList temporaries_;
  TStringList finals_;
};

TEST_F(LockedFilesTest, MissingTargetIsWrittenInPlace) {
  ASSERT_TRUE(os::CreateDirectory("C:\\App"));
  EXPECT_EQ(PrepareAndWrite("C:\\App\\new.dll", "new"), "C:\\App\\new.dll");
  EXPECT_THAT(finals_.Lines(), IsEmpty());
  EXPECT_THAT(temporaries_.Lines(), IsEmpty());
  EXPECT_EQ(Content("C:\\App\\new.dll"), "new");
}

// A read-only, hidden or system target that is not in use is deleted so it can be rewritten in
// place. The rewritten file ends with only the Archive attribute.
TEST_F(LockedFilesTest, MarkedTargetNotInUseIsDeletedAndWrittenInPlace) {
  Put("C:\\App\\old.dll", "old");
  ASSERT_TRUE(os::SetFileAttributes(
      "C:\\App\\old.dll", os::FileAttr::ReadOnly | os::FileAttr::Hidden | os::FileAttr::System));
  EXPECT_EQ(PrepareAndWrite("C:\\App\\old.dll", "new"), "C:\\App\\old.dll");
  EXPECT_THAT(finals_.Lines(), IsEmpty());
  EXPECT_EQ(Content("C:\\App\\old.dll"), "new");
  EXPECT_EQ(os::GetFileAttributes("C:\\App\\old.dll"), os::FileAttr::Archive);
}

// FileLocker keeps the host file open so it cannot be deleted. The second temporary gets 00001
// because the first temporary already exists in the folder when its name is chosen.
TEST_F(LockedFilesTest, LockedTargetsAreDivertedToNumberedTemporaries) {
  Put("C:\\App\\one.dll", "old one");
  Put("C:\\App\\two.dll", "old two");
  ASSERT_TRUE(os::SetFileAttributes("C:\\App\\one.dll", os::FileAttr::ReadOnly));
  test::FileLocker one(Host("C:\\App\\one.dll"));
  test::FileLocker two(Host("C:\\App\\two.dll"));

  EXPECT_EQ(PrepareAndWrite("C:\\App\\one.dll", "new one"), "C:\\App\\qv~00000.tmp");
  EXPECT_EQ(PrepareAndWrite("C:\\App\\two.dll", "new two"), "C:\\App\\qv~00001.tmp");
  EXPECT_THAT(finals_.Lines(), ElementsAre("C:\\App\\one.dll", "C:\\App\\two.dll"));
  EXPECT_THAT(temporaries_.Lines(), ElementsAre("C:\\App\\qv~00000.tmp", "C:\\App\\qv~00001.tmp"));
  // The locked target keeps its old content; the new content only sits in the temporary.
  EXPECT_EQ(Content("C:\\App\\one.dll"), "old one");
  EXPECT_EQ(Content("C:\\App\\qv~00001.tmp"), "new two");
  // The attribute change stays although the file could not be deleted.
  EXPECT_EQ(os::GetFileAttributes("C:\\App\\one.dll"), os::FileAttr::Archive);
}

TEST_F(LockedFilesTest, LockedTargetWithoutListsIsLeftForTheWriteToFail) {
  Put("C:\\App\\one.dll", "old");
  test::FileLocker lock(Host("C:\\App\\one.dll"));
  // Passing only one of the two lists means there is nowhere to record a diversion, so the path
  // stays unchanged in both cases.
  for (const bool withTemporaries : {false, true}) {
    std::string path = "C:\\App\\one.dll";
    PrepareLockedFile(path, withTemporaries ? &temporaries_ : nullptr,
                      withTemporaries ? nullptr : &finals_);
    EXPECT_EQ(path, "C:\\App\\one.dll");
  }
  EXPECT_THAT(finals_.Lines(), IsEmpty());
  EXPECT_THAT(temporaries_.Lines(), IsEmpty());
  // The target is still locked, so opening it for writing fails later.
  EXPECT_FALSE(os::File::Open("C:\\App\\one.dll", os::FileMode::CreateAlways));
}

// --- NT: delayed moves

TEST_F(LockedFilesTest, NtSchedulesOneDelayedReplacementPerPairInListOrder) {
  Put("C:\\App\\qv~00000.tmp", "1");
  Put("C:\\App\\qv~00001.tmp", "2");
  const TStringList temporaries = {"C:\\App\\qv~00000.tmp", "C:\\App\\qv~00001.tmp"};
  const TStringList finals = {"C:\\App\\one.dll", "C:\\App\\two.dll"};
  ScheduleReplacements(temporaries, &finals);
  const std::optional<os::RegValue> pending = Pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->type, os::RegType::MultiSz);
  // Replace-existing shows as "!" in front of the target.
  EXPECT_EQ(pending->data,
            "\\??\\C:\\App\\qv~00000.tmp\0!\\??\\C:\\App\\one.dll\0"
            "\\??\\C:\\App\\qv~00001.tmp\0!\\??\\C:\\App\\two.dll\0\0"s);
  // On NT, nothing goes to WININIT.INI.
  EXPECT_FALSE(Exists(kWininit));
}

TEST_F(LockedFilesTest, NtWithoutFinalsSchedulesDeletions) {
  const TStringList temporaries = {"C:\\App\\qv~00000.tmp", "C:\\App\\qv~00001.tmp"};
  ScheduleReplacements(temporaries, nullptr);
  const std::optional<os::RegValue> pending = Pending();
  ASSERT_TRUE(pending);
  // Without finals, each temporary is followed by an empty target string.
  EXPECT_EQ(pending->data, "\\??\\C:\\App\\qv~00000.tmp\0\0\\??\\C:\\App\\qv~00001.tmp\0\0\0"s);
}

TEST_F(LockedFilesTest, NtEndToEndWithALockedTarget) {
  Put("C:\\Program Files\\App\\app.dll", "old");
  test::FileLocker lock(Host("C:\\Program Files\\App\\app.dll"));
  // The temporary is created in the target's own folder, so the pair stays under "C:\Program
  // Files\App".
  PrepareAndWrite("C:\\Program Files\\App\\app.dll", "new");
  ScheduleReplacements(temporaries_, &finals_);
  const std::optional<os::RegValue> pending = Pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(
      pending->data,
      "\\??\\C:\\Program Files\\App\\qv~00000.tmp\0!\\??\\C:\\Program Files\\App\\app.dll\0\0"s);
}

// --- Windows 95: WININIT.INI

class Win95LockedFilesTest : public LockedFilesTest {
 protected:
  void SetUp() override {
    LockedFilesTest::SetUp();
    // The scoped variable selects the Windows 95 path for this test only; TearDown resets it
    // before the base fixture cleans up.
    platform_.emplace("KX_PLATFORM", "win95");
    // WININIT.INI names files that exist.
    for (const char* path : {"C:\\App\\one.dll", "C:\\App\\two.dll", "C:\\App\\qv~00000.tmp",
                             "C:\\App\\qv~00001.tmp"}) {
      // Lines are written only for temporaries that exist, as the test further down shows.
      Put(path, "x");
    }
  }
  void TearDown() override {
    platform_.reset();
    LockedFilesTest::TearDown();
  }

  // These hide the base fixture's mutable lists with fixed, already-paired names.
  const TStringList temporaries_ = {"C:\\App\\qv~00000.tmp", "C:\\App\\qv~00001.tmp"};
  const TStringList finals_ = {"C:\\App\\one.dll", "C:\\App\\two.dll"};
  std::optional<test::ScopedEnv> platform_;
};

TEST_F(Win95LockedFilesTest, CreatesWininitWithTheHeaderFirstAndNewLinesInReverseOrder) {
  // The header comes first, then the pairs in reverse list order: two.dll before one.dll.
  ScheduleReplacements(temporaries_, &finals_);
  EXPECT_EQ(Content(kWininit),
            "[rename]\r\n"
            "C:\\App\\two.dll=C:\\App\\qv~00001.tmp\r\n"
            "C:\\App\\one.dll=C:\\App\\qv~00000.tmp\r\n");
  EXPECT_FALSE(Pending());
}

// The header match ignores case, so "[RENAME]" is the first header. The new lines go right under
// it, above the old entry, and the second "[rename]" is left alone.
TEST_F(Win95LockedFilesTest, NewLinesGoDirectlyUnderTheFirstHeaderInAnyCase) {
  Put(kWininit,
      "[boot]\r\nx=1\r\n"
      "[RENAME]\r\nC:\\OLD.DLL=C:\\OLD.TMP\r\n"
      "[rename]\r\nsecond=header\r\n");
  ScheduleReplacements(temporaries_, &finals_);
  EXPECT_EQ(Content(kWininit),
            "[boot]\r\nx=1\r\n"
            "[RENAME]\r\n"
            "C:\\App\\two.dll=C:\\App\\qv~00001.tmp\r\n"
            "C:\\App\\one.dll=C:\\App\\qv~00000.tmp\r\n"
            "C:\\OLD.DLL=C:\\OLD.TMP\r\n"
            "[rename]\r\nsecond=header\r\n");
}

TEST_F(Win95LockedFilesTest, HeaderWithBlanksIsNotTheHeaderAndEntriesRepeat) {
  // A leading blank stops the line from counting as the header. A new header is put at the top,
  // and the existing duplicate entry is kept and given a CR LF ending.
  Put(kWininit, " [rename]\r\nC:\\App\\one.dll=C:\\App\\qv~00000.tmp");
  const TStringList temporaries = {"C:\\App\\qv~00000.tmp"};
  const TStringList finals = {"C:\\App\\one.dll"};
  WriteWininitEntries(temporaries, &finals);
  EXPECT_EQ(Content(kWininit),
            "[rename]\r\n"
            "C:\\App\\one.dll=C:\\App\\qv~00000.tmp\r\n"
            " [rename]\r\n"
            "C:\\App\\one.dll=C:\\App\\qv~00000.tmp\r\n");
}

TEST_F(Win95LockedFilesTest, WithoutFinalsTheTemporariesAreDeleted) {
  WriteWininitEntries(temporaries_, nullptr);
  // With no finals each target is NUL, still in reverse order.
  EXPECT_EQ(Content(kWininit),
            "[rename]\r\nNUL=C:\\App\\qv~00001.tmp\r\nNUL=C:\\App\\qv~00000.tmp\r\n");
}

TEST_F(Win95LockedFilesTest, TemporaryThatIsGoneGetsNoLine) {
  ASSERT_TRUE(os::DeleteFile("C:\\App\\qv~00000.tmp"));
  WriteWininitEntries(temporaries_, &finals_);
  // The deleted qv~00000.tmp gets no line, while its pair partner one.dll is skipped with it.
  EXPECT_EQ(Content(kWininit), "[rename]\r\nC:\\App\\two.dll=C:\\App\\qv~00001.tmp\r\n");
}

TEST_F(Win95LockedFilesTest, WininitThatCannotBeWrittenRaisesAndStaysAsItWas) {
  Put(kWininit, "[rename]\r\n");
  // Read-only WININIT.INI must make the write fail and leave the old text.
  ASSERT_TRUE(os::SetFileAttributes(kWininit, os::FileAttr::ReadOnly));
  try {
    ScheduleReplacements(temporaries_, &finals_);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot create file C:\\Windows\\WININIT.INI");
  }
  EXPECT_EQ(Content(kWininit), "[rename]\r\n");
  // No temporary file of the failed write is left in the Windows folder.
  for (const os::FindData& entry : os::ListFolder("C:\\Windows")) {
    // Every entry of the Windows folder is checked, so no temporary of the failed rewrite may
    // remain under any number.
    EXPECT_FALSE(entry.name.starts_with("qv~")) << entry.name;
  }
}

}  // namespace
}  // namespace kx

// MoveFileEx: immediate renames (replacing only when asked, refusing files in use) and delayed
// operations recorded in PendingFileRenameOperations exactly as Windows records them.
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "support/FileLocker.h"
#include "support/TestSupport.h"

namespace kx::os {
namespace {

using namespace std::string_literals;

// Key under the local machine root where pending boot-time operations are kept.
constexpr const char* kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";

class MoveFileExTest : public test::PrefixTest {
 protected:
  // Put and Content go straight to the host file behind a Windows path, so checks do not rely on
  // the file functions under test.
  void Put(const std::string& path, const std::string& text) {
    test::WriteHostFile(Host(path), text);
  }
  std::string Content(const std::string& path) { return test::ReadHostFile(Host(path)); }
  // Gives nullopt when either the key or the value is absent, so EXPECT_FALSE(Pending()) means no
  // delayed operation was ever recorded.
  static std::optional<RegValue> Pending() {
    const auto key = RegKey::Open(RootKey::LocalMachine, kSessionManager, RegAccess::Read);
    return key ? key->Query("PendingFileRenameOperations") : std::nullopt;
  }
};

TEST_F(MoveFileExTest, RenameWithoutFlagsNeverReplaces) {
  Put("C:\\a.txt", "a");
  Put("C:\\b.txt", "b");
  EXPECT_FALSE(MoveFileEx("C:\\a.txt", "C:\\b.txt", 0));
  EXPECT_EQ(Content("C:\\a.txt"), "a");
  EXPECT_EQ(Content("C:\\b.txt"), "b");
  EXPECT_TRUE(MoveFileEx("C:\\a.txt", "C:\\c.txt", 0));
  EXPECT_FALSE(FileExists("C:\\a.txt"));
  EXPECT_EQ(Content("C:\\c.txt"), "a");
  EXPECT_FALSE(MoveFileEx("C:\\missing.txt", "C:\\d.txt", 0));
  EXPECT_FALSE(MoveFileEx("C:\\c.txt", "", 0));  // only a delayed move deletes
  // Immediate moves, failed or not, leave the registry untouched.
  EXPECT_FALSE(Pending());
}

TEST_F(MoveFileExTest, ReplaceExistingReplacesUnlessTheTargetCannotBeWritten) {
  Put("C:\\new.dll", "new");
  Put("C:\\old.dll", "old");
  // The target is matched without regard to case and keeps its existing host name, old.dll, while
  // taking the new content.
  EXPECT_TRUE(MoveFileEx("C:\\new.dll", "C:\\OLD.DLL", MoveFlags::ReplaceExisting));
  EXPECT_FALSE(FileExists("C:\\new.dll"));
  EXPECT_EQ(Content("C:\\old.dll"), "new");
  // With nothing to replace it is a plain rename.
  EXPECT_TRUE(MoveFileEx("C:\\old.dll", "C:\\fresh.dll", MoveFlags::ReplaceExisting));
  EXPECT_EQ(Content("C:\\fresh.dll"), "new");

  Put("C:\\src", "s");
  Put("C:\\readonly", "r");
  // A read-only target is not replaced even with ReplaceExisting, and its content stays.
  ASSERT_TRUE(SetFileAttributes("C:\\readonly", FileAttr::ReadOnly));
  EXPECT_FALSE(MoveFileEx("C:\\src", "C:\\readonly", MoveFlags::ReplaceExisting));
  EXPECT_EQ(Content("C:\\readonly"), "r");

  ASSERT_TRUE(CreateDirectory("C:\\folder"));
  // A folder as target and a missing source both fail, and the existing fresh.dll is left as it
  // was.
  EXPECT_FALSE(MoveFileEx("C:\\src", "C:\\folder", MoveFlags::ReplaceExisting));
  EXPECT_FALSE(MoveFileEx("C:\\nothing", "C:\\fresh.dll", MoveFlags::ReplaceExisting));
  EXPECT_EQ(Content("C:\\fresh.dll"), "new");
}

TEST_F(MoveFileExTest, FilesInUseAreNeitherReplacedNorMoved) {
  Put("C:\\src", "s");
  Put("C:\\target", "t");
  {
    // Each FileLocker holds its lock only for its block: a locked target and a locked source both
    // refuse, and the same call succeeds once neither is held.
    test::FileLocker locked(Host("C:\\target"));
    EXPECT_FALSE(MoveFileEx("C:\\src", "C:\\target", MoveFlags::ReplaceExisting));
    EXPECT_EQ(Content("C:\\target"), "t");
  }
  {
    test::FileLocker locked(Host("C:\\src"));
    EXPECT_FALSE(MoveFileEx("C:\\src", "C:\\target", MoveFlags::ReplaceExisting));
    EXPECT_EQ(Content("C:\\src"), "s");
  }
  EXPECT_TRUE(MoveFileEx("C:\\src", "C:\\target", MoveFlags::ReplaceExisting));
  EXPECT_EQ(Content("C:\\target"), "s");
}

TEST_F(MoveFileExTest, DelayedOperationsAreRecordedAsWindowsRecordsThem) {
  Put("C:\\App\\qv~00000.tmp", "new");
  Put("C:\\App\\app.dll", "old");
  const uint32_t delayed = MoveFlags::DelayUntilReboot;
  EXPECT_TRUE(MoveFileEx("C:\\App\\qv~00000.tmp", "C:\\App\\app.dll",
                         MoveFlags::ReplaceExisting | delayed));
  EXPECT_TRUE(MoveFileEx("C:\\App\\a.tmp", "C:\\App\\b.txt", delayed));
  EXPECT_TRUE(MoveFileEx("C:\\App\\junk.tmp", "", delayed));
  EXPECT_TRUE(MoveFileEx("C:\\App\\gone.tmp", "", MoveFlags::ReplaceExisting | delayed));
  // Nothing moves before the restart.
  EXPECT_EQ(Content("C:\\App\\app.dll"), "old");
  EXPECT_EQ(Content("C:\\App\\qv~00000.tmp"), "new");
  const std::optional<RegValue> pending = Pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->type, RegType::MultiSz);
  EXPECT_EQ(pending->data,
            "\\??\\C:\\App\\qv~00000.tmp\0!\\??\\C:\\App\\app.dll\0"
            "\\??\\C:\\App\\a.tmp\0\\??\\C:\\App\\b.txt\0"
            "\\??\\C:\\App\\junk.tmp\0\0"
            "\\??\\C:\\App\\gone.tmp\0\0"
            "\0"s);
  // An empty source is refused even for a delayed operation.
  EXPECT_FALSE(MoveFileEx("", "C:\\x", delayed));
}

TEST_F(MoveFileExTest, DelayedOperationsAppendToWhatOthersRecorded) {
  // A value another program left, with a deletion as its last entry.
  auto key = RegKey::Create(RootKey::LocalMachine, kSessionManager);
  ASSERT_TRUE(key);
  // The stored value is one deletion of x plus the closing NUL. Appending must drop only that
  // closing NUL, not the deletion's empty target, giving x\0\0 y\0 z\0 and a new closing \0.
  ASSERT_TRUE(key->Set("PendingFileRenameOperations", RegType::MultiSz, "\\??\\C:\\x\0\0\0"s));
  EXPECT_TRUE(MoveFileEx("C:\\y", "C:\\z", MoveFlags::DelayUntilReboot));
  EXPECT_EQ(Pending()->data, "\\??\\C:\\x\0\0\\??\\C:\\y\0\\??\\C:\\z\0\0"s);
}

// Two helper processes and this test each append 40 deletions at the same time. Each deletion
// holds two NULs, so 3 * 40 * 2 + 1 = 241 NULs in total, with the closing one, shows that no entry
// was lost or doubled.
TEST_F(MoveFileExTest, ProcessesAndThreadsAppendingAtOnceLoseNothing) {
  constexpr int kCount = 40;
  std::vector<pid_t> children;
  for (const char* prefix : {"p", "q"}) {
    children.push_back(test::StartChild(test::HelperProgram("regwriter"),
                                        {"pending", prefix, std::to_string(kCount)}));
  }
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(MoveFileEx("C:\\t" + std::to_string(i) + ".tmp", "", MoveFlags::DelayUntilReboot));
  }
  for (pid_t pid : children)
    EXPECT_EQ(test::WaitChild(pid), 0);
  const std::string data = Pending()->data;
  for (const char* prefix : {"p", "q", "t"}) {
    for (int i = 0; i < kCount; ++i) {
      const std::string entry =
          "\\??\\C:\\" + std::string(prefix) + std::to_string(i) + ".tmp\0\0"s;
      EXPECT_NE(data.find(entry), std::string::npos) << prefix << i;
    }
  }
  EXPECT_EQ(std::count(data.begin(), data.end(), '\0'), 3 * kCount * 2 + 1);
}

}  // namespace
}  // namespace kx::os

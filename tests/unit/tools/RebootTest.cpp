// kxtool reboot's work: the pending operations of the registry and of WININIT.INI applied in
// order (rename, replace, delete), failures reported without stopping the rest, the applied
// entries removed.
#include <gtest/gtest.h>

#include "common/Reboot.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

namespace kx::tools {
namespace {

using namespace std::string_literals;

// Key that holds the PendingFileRenameOperations value, read by Pending and written in the tests.
constexpr const char* kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";
// WININIT.INI path inside the prefix, mapped to a host file by Host.
constexpr const char* kWininit = "C:\\Windows\\WININIT.INI";

class Reboot : public test::PrefixTest {
 protected:
  // Put and Content reach prefix paths through Host, which maps them to host files.
  void Put(const std::string& path, const std::string& text) {
    test::WriteHostFile(Host(path), text);
  }
  std::string Content(const std::string& path) { return test::ReadHostFile(Host(path)); }
  // Pending returns an empty optional when either the key or the value is missing, so
  // EXPECT_FALSE(Pending()) checks that the value was deleted, not merely emptied.
  static std::optional<os::RegValue> Pending() {
    const auto key =
        os::RegKey::Open(os::RootKey::LocalMachine, kSessionManager, os::RegAccess::Read);
    return key ? key->Query("PendingFileRenameOperations") : std::nullopt;
  }
  // Each result becomes one line, with " FAILED" added when its error is non-empty, so a single
  // comparison checks order, kind and outcome together.
  static std::vector<std::string> Describe(const std::vector<OperationResult>& results) {
    std::vector<std::string> lines;
    for (const OperationResult& r : results) {
      lines.push_back(DescribeOperation(r.operation) + (r.error.empty() ? "" : " FAILED"));
    }
    return lines;
  }
};

TEST(PendingRenames, ParsesTheRegistryList) {
  const std::string data =
      "\\??\\C:\\a.tmp\0!\\??\\C:\\a.dll\0"
      "\\??\\C:\\b.tmp\0\\??\\C:\\b.txt\0"
      "\\??\\C:\\c.tmp\0\0"
      "\0"s;
  const std::vector<PendingOperation> ops = ParsePendingRenames(data);
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(DescribeOperation(ops[0]), "replace C:\\a.tmp -> C:\\a.dll");
  EXPECT_EQ(DescribeOperation(ops[1]), "rename C:\\b.tmp -> C:\\b.txt");
  EXPECT_EQ(DescribeOperation(ops[2]), "delete C:\\c.tmp");
  // An empty value and a lone terminator both give no operations.
  EXPECT_TRUE(ParsePendingRenames(""s).empty());
  EXPECT_TRUE(ParsePendingRenames("\0"s).empty());
  // A list that lost its terminator still gives its pairs.
  EXPECT_EQ(ParsePendingRenames("\\??\\C:\\x\0\\??\\C:\\y\0"s).size(), 1u);
}

// Only [Rename] sections are read, matched in any case, and lines run top to bottom. Each line is
// TARGET=SOURCE, the reverse of the registry order, so "C:\t.dll=C:\s1.tmp" gives "replace
// C:\s1.tmp -> C:\t.dll". A NUL target in any case gives a delete. Comments, empty lines and lines
// without '=' are skipped, blanks around both sides are trimmed, and lines under [boot] and
// [other] are ignored.
TEST(PendingRenames, ParsesWininitRenameSectionsTopToBottom) {
  const std::vector<std::string> lines = {"[boot]",          "C:\\ignored=C:\\other",
                                          "[Rename]",        "C:\\t.dll=C:\\s1.tmp",
                                          "; a comment",     "",
                                          "nul=C:\\x.tmp",   "  C:\\t.dll = C:\\s2.tmp  ",
                                          "no equals sign",  "[other]",
                                          "C:\\q=C:\\r",     "[RENAME]",
                                          "NUL=C:\\last.tmp"};
  const std::vector<PendingOperation> ops = ParseWininitRenames(lines);
  std::vector<std::string> described;
  for (const PendingOperation& op : ops)
    described.push_back(DescribeOperation(op));
  EXPECT_EQ(described,
            (std::vector<std::string>{"replace C:\\s1.tmp -> C:\\t.dll", "delete C:\\x.tmp",
                                      "replace C:\\s2.tmp -> C:\\t.dll", "delete C:\\last.tmp"}));
}

// All registry entries come first, in list order, then the WININIT.INI lines. The callback sees
// each result and must match the returned list.
TEST_F(Reboot, AppliesTheRegistryListThenWininitAndRemovesBoth) {
  Put("C:\\App\\qv~00000.tmp", "new dll");
  Put("C:\\App\\app.dll", "old dll");
  Put("C:\\App\\a.tmp", "a");
  Put("C:\\App\\junk.tmp", "junk");
  Put("C:\\App\\s1.tmp", "first");
  Put("C:\\App\\s2.tmp", "second");
  Put("C:\\App\\w.tmp", "w");
  // With DelayUntilReboot, MoveFileEx adds an entry to the pending list instead of moving the
  // file. ReplaceExisting gives the target its "!" mark.
  ASSERT_TRUE(os::MoveFileEx("C:\\App\\qv~00000.tmp", "C:\\App\\app.dll",
                             os::MoveFlags::ReplaceExisting | os::MoveFlags::DelayUntilReboot));
  // The source does not exist, so this entry fails; the entries after it show that the failure
  // does not stop them.
  ASSERT_TRUE(
      os::MoveFileEx("C:\\App\\missing.tmp", "C:\\App\\m.txt", os::MoveFlags::DelayUntilReboot));
  ASSERT_TRUE(os::MoveFileEx("C:\\App\\a.tmp", "C:\\App\\b.txt", os::MoveFlags::DelayUntilReboot));
  // An empty target records a deletion.
  ASSERT_TRUE(os::MoveFileEx("C:\\App\\junk.tmp", "", os::MoveFlags::DelayUntilReboot));
  // Lines are applied top to bottom: s1 replaces t.dll, then s2 replaces it again.
  Put(kWininit,
      "[boot]\r\nshell=x\r\n[rename]\r\nC:\\App\\t.dll=C:\\App\\s1.tmp\r\n"
      "C:\\App\\t.dll=C:\\App\\s2.tmp\r\nNUL=C:\\App\\w.tmp\r\n[other]\r\nk=v\r\n");

  std::vector<OperationResult> reported;
  const std::vector<OperationResult> results =
      ApplyPendingOperations([&](const OperationResult& r) { reported.push_back(r); });
  EXPECT_EQ(Describe(reported), Describe(results));
  EXPECT_EQ(Describe(results), (std::vector<std::string>{
                                   "replace C:\\App\\qv~00000.tmp -> C:\\App\\app.dll",
                                   "rename C:\\App\\missing.tmp -> C:\\App\\m.txt FAILED",
                                   "rename C:\\App\\a.tmp -> C:\\App\\b.txt",
                                   "delete C:\\App\\junk.tmp",
                                   "replace C:\\App\\s1.tmp -> C:\\App\\t.dll",
                                   "replace C:\\App\\s2.tmp -> C:\\App\\t.dll",
                                   "delete C:\\App\\w.tmp",
                               }));
  // results[1] is the missing.tmp rename.
  EXPECT_EQ(results[1].error, "the file does not exist");
  EXPECT_EQ(Content("C:\\App\\app.dll"), "new dll");
  EXPECT_EQ(Content("C:\\App\\b.txt"), "a");
  // "second" shows that s2's replace ran after s1's, as the lines were ordered.
  EXPECT_EQ(Content("C:\\App\\t.dll"), "second");
  for (const char* gone : {"C:\\App\\qv~00000.tmp", "C:\\App\\a.tmp", "C:\\App\\junk.tmp",
                           "C:\\App\\s1.tmp", "C:\\App\\s2.tmp", "C:\\App\\w.tmp"}) {
    EXPECT_FALSE(os::FileExists(gone)) << gone;
  }
  // The applied value is removed entirely, not left as an empty list.
  EXPECT_FALSE(Pending());
  // Only the [rename] section and its lines go; the other sections remain byte for byte, CR LF
  // included.
  EXPECT_EQ(Content(kWininit), "[boot]\r\nshell=x\r\n[other]\r\nk=v\r\n");
  // Everything was applied once: a second restart has nothing to do.
  EXPECT_TRUE(ApplyPendingOperations().empty());
}

TEST_F(Reboot, OperationsOutsideThePrefixAreReportedAndNotCarriedOut) {
  // A setup can write any data into the list (a "HEX:" value of its setup INF): host paths,
  // UNC and device paths, the host drive and the setup module's drive are refused.
  const std::string outside = dir_ / "outside";
  test::WriteHostFile(outside + "/victim.txt", "keep");
  test::WriteHostFile(outside + "/source.txt", "source");
  Put("C:\\App\\in.tmp", "in");
  test::WriteHostFile(PrefixRoot() + "/drive_z/victim.txt", "prefix z");  // a real drive_z
  const std::string hostVictim = outside + "/victim.txt";
  // The list has six entries: a host path to delete, the same path on Z: to delete, a UNC path to
  // delete, a replace with a host target, a rename with a host source, and a delete on D:. Each
  // one is expected to be refused.
  const std::string list = "\\??\\" + hostVictim + "\0\0"s +                           //
                           "\\??\\Z:" + hostVictim + "\0\0"s +                         //
                           "\\\\localhost\\share\\x\0\0"s +                            //
                           "\\??\\C:\\App\\in.tmp\0!\\??\\"s + hostVictim + "\0"s +    //
                           "\\??\\" + outside + "/source.txt\0!\\??\\C:\\App\\x\0"s +  //
                           "\\??\\D:\\setup.exe\0\0"s +                                //
                           "\0"s;
  // The list goes in raw as MultiSz, as a setup could write it, instead of through MoveFileEx.
  ASSERT_TRUE(os::RegKey::Create(os::RootKey::LocalMachine, kSessionManager)
                  ->Set("PendingFileRenameOperations", os::RegType::MultiSz, list));
  // Two more refused WININIT.INI lines: a NUL delete of the host file, and a line that would
  // replace the host file with in.tmp.
  Put(kWininit, "[rename]\r\nNUL=" + hostVictim + "\r\n" + hostVictim + "=C:\\App\\in.tmp\r\n");
  const test::ScopedEnv hostDrive("KX_HOST_DRIVE", "Z");  // even with the host visible
  const std::vector<OperationResult> results = ApplyPendingOperations();
  // Six registry entries plus two WININIT.INI lines; all are reported even though none is carried
  // out.
  ASSERT_EQ(results.size(), 8u);
  for (const OperationResult& r : results) {
    EXPECT_EQ(r.error, "not a path inside the prefix: not carried out")
        << DescribeOperation(r.operation);
  }
  // The host file, the host source and in.tmp are unchanged, so neither the replace nor the rename
  // ran in either direction.
  EXPECT_EQ(test::ReadHostFile(hostVictim), "keep");
  EXPECT_EQ(test::ReadHostFile(outside + "/source.txt"), "source");
  EXPECT_EQ(Content("C:\\App\\in.tmp"), "in");
  // Refused entries leave the list just like applied ones.
  EXPECT_FALSE(Pending());
}

TEST_F(Reboot, FailuresDoNotStopTheOthers) {
  Put("C:\\src.tmp", "s");
  Put("C:\\exists.txt", "e");
  Put("C:\\readonly.tmp", "r");
  // A read-only file, so that its deletion fails.
  ASSERT_TRUE(os::SetFileAttributes("C:\\readonly.tmp", os::FileAttr::ReadOnly));
  ASSERT_TRUE(os::CreateDirectory("C:\\EmptyDir"));
  // Three WININIT.INI deletions: a missing file, the read-only file, and an empty folder.
  Put(kWininit, "[rename]\r\nNUL=C:\\nothing.tmp\r\nNUL=C:\\readonly.tmp\r\nNUL=C:\\EmptyDir\r\n");
  // Without ReplaceExisting the target has no "!", so an existing target fails instead of being
  // replaced.
  ASSERT_TRUE(os::MoveFileEx("C:\\src.tmp", "C:\\exists.txt", os::MoveFlags::DelayUntilReboot));
  const std::vector<OperationResult> results = ApplyPendingOperations();
  // results[0] is the registry rename, although WININIT.INI was written first, because the
  // registry list is always applied first.
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].error, "the target exists");  // no "!": nothing is replaced
  EXPECT_EQ(results[1].error, "the file does not exist");
  // Only the fact of failure is checked for the read-only file, not its message text.
  EXPECT_FALSE(results[2].error.empty());
  EXPECT_EQ(results[3].error, "");  // an empty folder is removed
  EXPECT_EQ(Content("C:\\exists.txt"), "e");
  EXPECT_EQ(Content("C:\\src.tmp"), "s");
  EXPECT_TRUE(os::FileExists("C:\\readonly.tmp"));
  // Invalid attributes mean the folder no longer exists.
  EXPECT_EQ(os::GetFileAttributes("C:\\EmptyDir"), os::FileAttr::Invalid);
  // Failed entries are dropped like applied ones, as a restart drops them; the file held only
  // the rename section and goes with it.
  EXPECT_FALSE(Pending());
  EXPECT_FALSE(test::HostExists(Host(kWininit)));
}

// PendingAfterApplying(current, applied) returns what must stay in the registry. When current
// still begins with the applied entries, only the entries after them remain: in "appended
// meanwhile", the a pair is cut off and the b,c pair is left. When current no longer begins with
// them, it is kept whole, so entries written by someone else are not lost.
TEST(PendingRenames, OnlyTheAppliedPartIsRemoved) {
  const std::string applied = "\\??\\C:\\a\0\0\0"s;
  struct Case {
    const char* what;
    std::string current;
    std::string rest;
  };
  const Case cases[] = {
      {"unchanged", applied, ""s},
      {"appended meanwhile", "\\??\\C:\\a\0\0\\??\\C:\\b\0\\??\\C:\\c\0\0"s,
       "\\??\\C:\\b\0\\??\\C:\\c\0\0"s},
      {"rewritten meanwhile", "\\??\\C:\\z\0\0\0"s, "\\??\\C:\\z\0\0\0"s},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PendingAfterApplying(c.current, applied), c.rest) << c.what;
}

// No registry value and a WININIT.INI without [rename] apply nothing, and the file is not
// rewritten.
TEST_F(Reboot, NothingPendingDoesNothing) {
  EXPECT_TRUE(ApplyPendingOperations().empty());
  Put(kWininit, "[boot]\r\nshell=x\r\n");
  EXPECT_TRUE(ApplyPendingOperations().empty());
  EXPECT_EQ(Content(kWininit), "[boot]\r\nshell=x\r\n");
}

}  // namespace
}  // namespace kx::tools

// Link sections of setup INFs: .lnk files in the prefix's special folders, the link-name rules,
// the fields taken from a link line, the records for the uninstaller and the failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/LnkInfo.h"

#include <cstdio>
#include <map>
#include <ostream>

#include "ActionsTestSupport.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/posix/ShellLinkFile.h"
#include "system/ShLinks.h"
#include "system/qvINFFiles.h"
#include "system/riVadivuInt.h"

namespace kx {
namespace {

using os::posix::ReadShellLinkFile;
using os::posix::ShellLinkData;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The folder that the Desktop special folder resolves to in the test prefix. Each expected link
// path below is this path or kPrograms, followed by a backslash and the link name.
constexpr const char* kDesktop = "C:\\Users\\User\\Desktop";
constexpr const char* kPrograms = "C:\\Users\\User\\Start Menu\\Programs";

class ShellLinkSectionTest : public test::ActionsTest {
 protected:
  // This points the INF's Recorder at recorder_, or clears it, and then executes the written text.
  // The result is Execute's result. recorder_ is not reset between calls, so a second Run in the
  // same test adds to the lists the first Run filled.
  bool Run(const std::string& text, bool record = true) {
    inf_.Recorder = record ? &recorder_ : nullptr;
    return inf_.Execute(WriteInf(text));
  }

  // One parser is reused by every Run in a test. Only its Recorder is switched per call.
  TSetupInfFile inf_;
  // Collects the link files and the newly made folders that the uninstaller would later delete,
  // across all Runs of a test.
  TUninstallINF recorder_;
};

// Each of the four sections maps to its own special folder. Start Menu is the parent of Programs,
// and SendTo sits directly under the user folder.
TEST_F(ShellLinkSectionTest, EachSectionWritesIntoItsSpecialFolder) {
  ASSERT_TRUE(
      Run("[ShellLinks.Desktop]\r\nD=C:\\App\\d.exe\r\n"
          "[ShellLinks.StartMenu]\r\nS=C:\\App\\s.exe\r\n"
          "[ShellLinks.Programs]\r\nP=C:\\App\\p.exe\r\n"
          "[ShellLinks.SendTo]\r\nT=C:\\App\\t.exe\r\n"));
  // A std::map iterates in key order, not in section order, so the order of recording is checked
  // separately below.
  const std::map<std::string, std::string> expected = {
      {"C:\\Users\\User\\Desktop\\D.lnk", "C:\\App\\d.exe"},
      {"C:\\Users\\User\\Start Menu\\S.lnk", "C:\\App\\s.exe"},
      {"C:\\Users\\User\\Start Menu\\Programs\\P.lnk", "C:\\App\\p.exe"},
      {"C:\\Users\\User\\SendTo\\T.lnk", "C:\\App\\t.exe"},
  };
  // The target path is read back from each .lnk file, which also shows that the file exists.
  for (const auto& [link, target] : expected) {
    EXPECT_EQ(ReadShellLinkFile(link).targetPath, target) << link;
  }
  // Recorded in section order: Desktop, Start Menu, Programs, SendTo.
  EXPECT_THAT(recorder_.FileList.Lines(),
              ElementsAre("C:\\Users\\User\\Desktop\\D.lnk", "C:\\Users\\User\\Start Menu\\S.lnk",
                          "C:\\Users\\User\\Start Menu\\Programs\\P.lnk",
                          "C:\\Users\\User\\SendTo\\T.lnk"));
  // Links placed directly in a special folder create no subfolder, so nothing goes into the folder
  // list.
  EXPECT_THAT(recorder_.FolderList.Lines(), IsEmpty());
}

// name labels the test instance. key is the link name as written left of "=" in the INF line. file
// is the expected file name.
struct NameCase {
  const char* name;
  std::string key;
  std::string file;  // relative to the desktop
};

// Failure output shows only the case's label instead of a dump of the struct.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkNameTest : public ShellLinkSectionTest, public ::testing::WithParamInterface<NameCase> {};

// Checks that the link file is named exactly file, that this one path is recorded, and that it
// points at the line's target.
TEST_P(LinkNameTest, GetsLnkOnlyWithoutAnExtension) {
  ASSERT_TRUE(Run("[ShellLinks.Desktop]\r\n" + GetParam().key + "=C:\\App\\app.exe\r\n"));
  const std::string path = std::string(kDesktop) + "\\" + GetParam().file;
  EXPECT_THAT(recorder_.FileList.Lines(), ElementsAre(path));
  EXPECT_EQ(ReadShellLinkFile(path).targetPath, "C:\\App\\app.exe");
}

// Only the last path part counts. "App 2.0" has an extension (".0"), so no .lnk is added. In
// "My.Tools\\App" the dot is in the folder part, so App gets .lnk. An existing ".lnk" is not
// doubled.
const NameCase kNameCases[] = {
    {"Plain", "App", "App.lnk"},
    {"VersionIsAnExtension", "App 2.0", "App 2.0"},
    {"OwnExtension", "Readme.txt", "Readme.txt"},
    {"DotInFolderOnly", "My.Tools\\App", "My.Tools\\App.lnk"},
    {"AlreadyLnk", "App.lnk", "App.lnk"},
};

// Uses each case's label as the instance name, so a failure reads as
// Names/LinkNameTest.GetsLnkOnlyWithoutAnExtension/Plain.
INSTANTIATE_TEST_SUITE_P(Names, LinkNameTest, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// value is the text right of "=" in the link line. The other three fields are the expected target,
// icon path and arguments read back from the link.
struct FieldCase {
  const char* name;
  std::string value;
  std::string target;
  std::string icon;
  std::string arguments;
};

void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkFieldTest : public ShellLinkSectionTest,
                      public ::testing::WithParamInterface<FieldCase> {};

// A link line sets only target, icon and arguments. The remaining fields must stay empty or zero.
TEST_P(LinkFieldTest, TakesTargetIconAndArguments) {
  ASSERT_TRUE(Run("[ShellLinks.Desktop]\r\nApp=" + GetParam().value + "\r\n"));
  const ShellLinkData link = ReadShellLinkFile("C:\\Users\\User\\Desktop\\App.lnk");
  EXPECT_EQ(link.targetPath, GetParam().target);
  EXPECT_EQ(link.iconPath, GetParam().icon);
  EXPECT_EQ(link.arguments, GetParam().arguments);
  EXPECT_EQ(link.workingDirectory, "");
  EXPECT_EQ(link.description, "");
  EXPECT_EQ(link.iconIndex, 0);
  EXPECT_EQ(link.hotKey, 0);
}

// The line is split at its first ";" into target and icon, without trimming. Text between "<<" and
// ">>" is cut out wherever it stands and becomes the arguments verbatim, so "<TempDir>" stays
// unexpanded there. Angle-bracket folder names are expanded in target and icon. For example,
// "C:\\App\\<<-a>>app.exe" gives the target "C:\\App\\app.exe" and the arguments "-a". An unclosed
// "<<" takes the rest of the line.
const FieldCase kFieldCases[] = {
    {"TargetOnly", "<ProgramFilesDir>\\App\\app.exe", "C:\\Program Files\\App\\app.exe", "", ""},
    {"ExpandedIcon", "<ProgramFilesDir>\\App\\app.exe;<SystemDir>\\shell.ico",
     "C:\\Program Files\\App\\app.exe", "C:\\Windows\\System32\\shell.ico", ""},
    {"VerbatimArguments", "C:\\App\\app.exe;C:\\App\\app.ico<<-x \"<TempDir>\" /y>>",
     "C:\\App\\app.exe", "C:\\App\\app.ico", "-x \"<TempDir>\" /y"},
    {"ArgumentsFirst", "<<-a>>C:\\App\\app.exe;C:\\App\\app.ico", "C:\\App\\app.exe",
     "C:\\App\\app.ico", "-a"},
    {"ArgumentsInsideTarget", "C:\\App\\<<-a>>app.exe", "C:\\App\\app.exe", "", "-a"},
    {"NoTrimAroundSemicolon", "C:\\App\\app.exe ; C:\\App\\app.ico", "C:\\App\\app.exe ",
     " C:\\App\\app.ico", ""},
    {"UnclosedArgumentsRunToTheEnd", "C:\\App\\app.exe<<-a -b", "C:\\App\\app.exe", "", "-a -b"},
    {"OnlyTheFirstSemicolonSplits", "C:\\App\\app.exe;C:\\a;b.ico", "C:\\App\\app.exe",
     "C:\\a;b.ico", ""},
};

INSTANTIATE_TEST_SUITE_P(Fields, LinkFieldTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Missing subfolders of the link name are created, and each one made is recorded, outer before
// inner, in FolderList. Only then does the link go into FileList.
TEST_F(ShellLinkSectionTest, SubfoldersAreCreatedAndRecordedBeforeTheLink) {
  ASSERT_TRUE(Run("[ShellLinks.Programs]\r\nVendor\\Tools\\App=C:\\App\\app.exe\r\n"));
  const std::string vendor = std::string(kPrograms) + "\\Vendor";
  // The parent Vendor is recorded before Vendor\\Tools, so the two folders are listed outer first.
  EXPECT_THAT(recorder_.FolderList.Lines(), ElementsAre(vendor, vendor + "\\Tools"));
  EXPECT_THAT(recorder_.FileList.Lines(), ElementsAre(vendor + "\\Tools\\App.lnk"));
  EXPECT_TRUE(os::FileExists(vendor + "\\Tools\\App.lnk"));

  // A folder that exists already is not recorded again.
  ASSERT_TRUE(Run("[ShellLinks.Programs]\r\nVendor\\Tools\\Other=C:\\App\\other.exe\r\n"));
  // Both folders existed at the second Run, so FolderList still holds two. FileList now has
  // App.lnk and Other.lnk.
  EXPECT_EQ(recorder_.FolderList.Count(), 2);
  EXPECT_EQ(recorder_.FileList.Count(), 2);
}

// With record false, the Recorder is null. The link and its folder are still made on disk.
TEST_F(ShellLinkSectionTest, WithoutRecorderLinksAreMadeAndNothingIsRecorded) {
  ASSERT_TRUE(Run("[ShellLinks.Programs]\r\nVendor\\App=C:\\App\\app.exe\r\n", false));
  EXPECT_TRUE(os::FileExists(std::string(kPrograms) + "\\Vendor\\App.lnk"));
  EXPECT_THAT(recorder_.FileList.Lines(), IsEmpty());
  EXPECT_THAT(recorder_.FolderList.Lines(), IsEmpty());
}

// The second Run overwrites App.lnk, so the target read back is the newer one.
TEST_F(ShellLinkSectionTest, ExistingLinkIsReplaced) {
  ASSERT_TRUE(Run("[ShellLinks.Desktop]\r\nApp=C:\\Old\\app.exe\r\n"));
  ASSERT_TRUE(Run("[ShellLinks.Desktop]\r\nApp=C:\\New\\app.exe\r\n"));
  EXPECT_EQ(ReadShellLinkFile("C:\\Users\\User\\Desktop\\App.lnk").targetPath, "C:\\New\\app.exe");
}

TEST_F(ShellLinkSectionTest, SetterThatFailsEndsTheSectionAndTheRun) {
  // The link object refuses a target of MAX_PATH characters or more.
  const std::string longTarget = "C:\\" + std::string(300, 't') + ".exe";
  // Run must return false. First.lnk was saved before the bad line and stays, while Later in the
  // same section and the whole SendTo section are never reached.
  EXPECT_FALSE(Run("[ShellLinks.Desktop]\r\nFirst=C:\\App\\app.exe\r\nBad=" + longTarget +
                   "\r\nLater=C:\\App\\app.exe\r\n"
                   "[ShellLinks.SendTo]\r\nNever=C:\\App\\app.exe\r\n"
                   "[Delete Files]\r\nC:\\App\\keep.txt=1\r\n"));
  EXPECT_TRUE(Exists("C:\\Users\\User\\Desktop\\First.lnk"));
  EXPECT_FALSE(Exists("C:\\Users\\User\\Desktop\\Bad.lnk"));
  EXPECT_FALSE(Exists("C:\\Users\\User\\Desktop\\Later.lnk"));
  EXPECT_FALSE(Exists("C:\\Users\\User\\SendTo\\Never.lnk"));
  // Only links that were saved are recorded. Bad.lnk failed in its setter and is absent.
  EXPECT_THAT(recorder_.FileList.Lines(), ElementsAre("C:\\Users\\User\\Desktop\\First.lnk"));
}

// A read-only .lnk of the same name blocks the save. Run fails, the old bytes stay, and nothing is
// recorded, because recording follows a successful save.
TEST_F(ShellLinkSectionTest, LinkThatCannotBeSavedIsAFailureAndIsNotRecorded) {
  Put("C:\\Users\\User\\Desktop\\App.lnk", "old");
  ASSERT_TRUE(os::SetFileAttributes("C:\\Users\\User\\Desktop\\App.lnk", os::FileAttr::ReadOnly));
  EXPECT_FALSE(Run("[ShellLinks.Desktop]\r\nApp=C:\\App\\app.exe\r\n"));
  EXPECT_EQ(Content("C:\\Users\\User\\Desktop\\App.lnk"), "old");
  EXPECT_THAT(recorder_.FileList.Lines(), IsEmpty());
}

// Calls CreateShellLink directly with a link name relative to the special folder, an optional list
// for created folders, an out path and the link fields. On success it fills the out path. On
// failure it empties it.
TEST_F(ShellLinkSectionTest, CreateShellLinkReportsItsPathOrNothing) {
  TShellLinkInfo info;
  info.TargetPath = "C:\\App\\app.exe";
  info.Arguments = "/a";
  info.WorkingDirectory = "C:\\App";
  info.Description = "The app";
  info.IconPath = "C:\\App\\app.ico";
  info.IconIndex = 2;
  info.HotKey = 0x0641;
  TStringList created;
  // The "stale" value shows that the out parameter is replaced, not appended to.
  std::string linkPath = "stale";
  ASSERT_TRUE(CreateShellLink("Sub\\App.lnk", os::Csidl::SendTo, &created, linkPath, info));
  EXPECT_EQ(linkPath, "C:\\Users\\User\\SendTo\\Sub\\App.lnk");
  // Only the folder that had to be made is listed. The SendTo folder itself already existed.
  EXPECT_THAT(created.Lines(), ElementsAre("C:\\Users\\User\\SendTo\\Sub"));
  const ShellLinkData link = ReadShellLinkFile(linkPath);
  EXPECT_EQ(link.workingDirectory, "C:\\App");
  EXPECT_EQ(link.description, "The app");
  EXPECT_EQ(link.iconIndex, 2);
  EXPECT_EQ(link.hotKey, 0x0641);

  // A special folder that cannot be resolved.
  EXPECT_FALSE(CreateShellLink("App.lnk", 0x7F, nullptr, linkPath, info));
  EXPECT_EQ(linkPath, "");

  // A link path the link object would have to cut.
  const std::string longName = std::string(250, 'n') + ".lnk";
  EXPECT_FALSE(CreateShellLink(longName, os::Csidl::Desktop, nullptr, linkPath, info));
  EXPECT_EQ(linkPath, "");
  // No file under the full name may be left behind.
  EXPECT_FALSE(Exists(std::string(kDesktop) + "\\" + longName));
}

// Each name is parent-relative, rooted, drive-qualified, drive-relative, a POSIX absolute path, or
// ends in "..". Any of these would place the link outside the Desktop folder, so each Run must
// fail and record nothing.
TEST_F(ShellLinkSectionTest, LinkNamesThatLeaveTheirFolderFailTheSection) {
  for (const char* name : {"..\\..\\Out", "Sub\\..\\..\\..\\Out", "\\Out", "C:\\Out", "C:Out",
                           "/tmp/Out", "..", "Sub\\.."}) {
    SCOPED_TRACE(name);
    // recorder_ accumulates across Runs, so the empty checks after each name also prove that no
    // earlier name recorded anything.
    EXPECT_FALSE(Run("[ShellLinks.Desktop]\r\n" + std::string(name) + "=C:\\App\\app.exe\r\n"));
    EXPECT_THAT(recorder_.FileList.Lines(), IsEmpty());
    EXPECT_THAT(recorder_.FolderList.Lines(), IsEmpty());
  }
  // "..\\..\\Out" from the Desktop would end at C:\\Users\\Out.lnk, and "\\Out" or "C:\\Out" at
  // C:\\Out.lnk.
  EXPECT_FALSE(Exists("C:\\Users\\Out.lnk"));
  EXPECT_FALSE(Exists("C:\\Out.lnk"));
  // Even "Sub\\.." must not leave its Sub folder created.
  EXPECT_FALSE(Exists("C:\\Users\\User\\Desktop\\Sub"));
}

// Cross-checks the written .lnk with an external reader tool. The test is skipped on machines
// without that tool.
TEST_F(ShellLinkSectionTest, IndependentReaderSeesTheLinkAsWritten) {
  if (!test::HaveLnkInfo()) GTEST_SKIP() << "lnkinfo is missing";
  ASSERT_TRUE(
      Run("[ShellLinks.Programs]\r\n"
          "Vendor\\My App=<ProgramFilesDir>\\My App\\app.exe;<ProgramFilesDir>\\My App\\app.ico"
          "<<--open \"C:\\My Data\">>\r\n"));
  const std::map<std::string, std::string> info =
      test::RunLnkInfo(Host(std::string(kPrograms) + "\\Vendor\\My App.lnk"));
  // The map gains an "exit" entry when the tool failed, as the message on this check reads.
  EXPECT_EQ(info.count("exit"), 0u) << "lnkinfo failed";
  // Target and icon have the folder names expanded. The arguments keep their quotes and the blank
  // inside "My Data".
  const std::map<std::string, std::string> expected = {
      {"Local path", "C:\\Program Files\\My App\\app.exe"},
      {"Command line arguments", "--open \"C:\\My Data\""},
      {"Icon location", "C:\\Program Files\\My App\\app.ico"},
  };
  for (const auto& [key, value] : expected) {
    const auto found = info.find(key);
    // ASSERT_NE ends the test on a missing key before found is dereferenced.
    ASSERT_NE(found, info.end()) << key;
    EXPECT_EQ(found->second, value) << key;
  }
}

}  // namespace
}  // namespace kx

// Rewriting a section of an INI file as text lines, and flushing the profile API's file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/KxError.h"
#include "base/StringList.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "support/TestSupport.h"
#include "system/IniFiles.h"

namespace kx {
namespace {

using test::HostExists;
using test::ReadHostFile;
using test::WriteHostFile;

// Fixture with a fresh prefix; Host gives the host path of a drive path, which the std::filesystem
// and truncate calls here need because they bypass the platform layer.
class IniSections : public test::PrefixTest {
 protected:
  // Entries of the folder on the host, to see that no temporary file is left behind.
  static size_t EntriesIn(const std::string& hostFolder) {
    // The directory_iterator never yields "." or "..", so the count is the number of real files
    // and folders, and a leftover temporary would raise it above the expected value.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(hostFolder),
                                             std::filesystem::directory_iterator()));
  }
};

// Each case runs ReplaceIniSection on Tool.del and compares the whole file. The expected texts
// show the replaced section moves to the end of the file under the header as passed in, while
// every other line keeps its place.
TEST_F(IniSections, ReplaceIniSectionRewritesOneSection) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    const char* section;
    TStringList lines;
    const char* after;
  } cases[] = {
      {"section followed by another",
       "[Files]\r\na\r\nb\r\n[Folders]\r\nc\r\n[General]\r\nx=1\r\n",
       "Files",
       {"n1", "n2"},
       "[Folders]\r\nc\r\n[General]\r\nx=1\r\n[Files]\r\nn1\r\nn2\r\n"},
      {"missing file", nullptr, "Files", {"C:\\a.txt"}, "[Files]\r\nC:\\a.txt\r\n"},
      {"section absent",
       "[General]\r\nx=1\r\n",
       "Folders",
       {"C:\\d"},
       "[General]\r\nx=1\r\n[Folders]\r\nC:\\d\r\n"},
      {"header matched without case",
       "[files]\r\nold\r\n[Other]\r\n",
       "Files",
       {"new"},
       "[Other]\r\n[Files]\r\nnew\r\n"},
      {"section at the end",
       "[General]\r\nx=1\r\n[Files]\r\nold\r\n",
       "Files",
       {"new"},
       "[General]\r\nx=1\r\n[Files]\r\nnew\r\n"},
      {"only the first occurrence",
       "[Files]\r\none\r\n[Files]\r\ntwo\r\n",
       "Files",
       {"new"},
       "[Files]\r\ntwo\r\n[Files]\r\nnew\r\n"},
      {"blank lines of the section go too",
       "[Files]\r\na\r\n\r\n[X]\r\n",
       "Files",
       {"b"},
       "[X]\r\n[Files]\r\nb\r\n"},
      {"lines before any section stay",
       "; comment\r\n[Files]\r\na\r\n",
       "Files",
       {"b"},
       "; comment\r\n[Files]\r\nb\r\n"},
      {"no lines", "[Files]\r\na\r\n", "Files", {}, "[Files]\r\n"},
      {"LF line ends become CR LF",
       "[A]\nk=v\n[Files]\nx\n",
       "Files",
       {"y"},
       "[A]\r\nk=v\r\n[Files]\r\ny\r\n"},
  };
  for (const Case& c : cases) {
    const std::string host = Host("C:\\Apps\\Tool.del");
    // Removing the previous case's result first is what makes the "missing file" case start
    // without a file.
    std::filesystem::remove(host);
    if (c.before != nullptr) WriteHostFile(host, c.before);
    // The folder must exist for the write to succeed; create_directories does nothing when it is
    // already there.
    std::filesystem::create_directories(Host("C:\\Apps"));
    ReplaceIniSection("C:\\Apps\\Tool.del", c.section, c.lines);
    // Lines before the first header stay, and only the first matching header is taken. For
    // example, "[Files] one [Files] two" becomes "[Files] two [Files] new".
    EXPECT_EQ(ReadHostFile(host), c.after) << c.name;
    // One entry, Tool.del itself, shows that no temporary file from the rewrite is left in the
    // folder.
    EXPECT_EQ(EntriesIn(Host("C:\\Apps")), 1u) << c.name;
  }
}

TEST_F(IniSections, ReplaceIniSectionRaisesWhenTheFileCannotBeWritten) {
  // The message holds the path exactly as passed in, not the host path.
  const auto expectCannotCreate = [](const std::string& file) {
    try {
      ReplaceIniSection(file, "Files", {"x"});
      ADD_FAILURE() << "no exception for " << file;
    } catch (const EFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file " + file);
    }
  };
  expectCannotCreate("C:\\Missing\\Tool.del");
  // A missing folder is not created by the failed write.
  EXPECT_FALSE(HostExists(Host("C:\\Missing")));

  // A read-only file stays as it was.
  WriteHostFile(Host("C:\\Apps\\ro.del"), "[Files]\r\nold\r\n");
  // Read-only is set through the platform attributes, so the refusal comes from the prefix's own
  // attribute handling.
  ASSERT_TRUE(os::SetFileAttributes("C:\\Apps\\ro.del", os::FileAttr::ReadOnly));
  expectCannotCreate("C:\\Apps\\ro.del");
  EXPECT_EQ(ReadHostFile(Host("C:\\Apps\\ro.del")), "[Files]\r\nold\r\n");

  // A folder in the file's place.
  std::filesystem::create_directories(Host("C:\\Apps\\dir.del"));
  expectCannotCreate("C:\\Apps\\dir.del");
  // Two entries, ro.del and dir.del, mean the three failures left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("C:\\Apps")),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(IniSections, AFileAboveTheSizeLimitIsNotReadNorRewritten) {
  WriteHostFile(Host("C:\\Apps\\big.del"), "[Files]\r\nold\r\n");
  // POSIX truncate pads the file with zero bytes up to one byte over the limit, so the check
  // depends on the size alone.
  ASSERT_EQ(truncate(Host("C:\\Apps\\big.del").c_str(), os::kMaxProfileFileSize + 1), 0);
  try {
    ReplaceIniSection("C:\\Apps\\big.del", "Files", {"x"});
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "The INI file C:\\Apps\\big.del is too large (more than 32 MiB)");
  }
  // The file keeps its oversized length, which shows it was neither read into memory nor
  // rewritten.
  EXPECT_EQ(std::filesystem::file_size(Host("C:\\Apps\\big.del")),
            static_cast<uintmax_t>(os::kMaxProfileFileSize + 1));
}

TEST_F(IniSections, AnUnreadableFileIsNotOverwritten) {
  // Root ignores permission bits, so the unreadable file could be read and the test would not
  // hold.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string host = Host("C:\\Apps\\Tool.del");
  WriteHostFile(host, "[General]\r\nProgramName=Tool\r\n");
  // With no permissions the read fails, and the section must not be rewritten from an empty file.
  std::filesystem::permissions(host, std::filesystem::perms::none);
  EXPECT_THROW(ReplaceIniSection("C:\\Apps\\Tool.del", "Files", {"x"}), EFileError);
  // Giving back read permission lets the check confirm the old content is untouched.
  std::filesystem::permissions(host, std::filesystem::perms::owner_read);
  EXPECT_EQ(ReadHostFile(host), "[General]\r\nProgramName=Tool\r\n");
}

TEST_F(IniSections, FlushIniFileKeepsWhatWasWritten) {
  ASSERT_TRUE(os::WritePrivateProfileString("General", "ProgramName", "Tool", "C:\\Tool.del"));
  // The host file is checked below, so the profile write must be on disk after the flush and not
  // only cached.
  FlushIniFile("C:\\Tool.del");
  EXPECT_EQ(os::GetPrivateProfileString("General", "ProgramName", "", 1024, "C:\\Tool.del"),
            "Tool");
  EXPECT_NE(ReadHostFile(Host("C:\\Tool.del")).find("ProgramName=Tool"), std::string::npos);
  // Text sections and profile writes go into the same file.
  ReplaceIniSection("C:\\Tool.del", "Files", {"C:\\a.txt"});
  // Rewriting a text section must keep the key that the profile API wrote earlier.
  EXPECT_EQ(os::GetPrivateProfileString("General", "ProgramName", "", 1024, "C:\\Tool.del"),
            "Tool");
}

}  // namespace
}  // namespace kx

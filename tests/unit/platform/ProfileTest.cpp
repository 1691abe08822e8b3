// The profile API: what GetPrivateProfileString returns for INI texts (lookup rules, buffer
// limits, key and section lists) and what WritePrivateProfileString leaves in the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Profile.h"
#include "platform/posix/ProfileCache.h"
#include "support/FileLocker.h"
#include "support/TestSupport.h"

namespace kx::os {
namespace {

using namespace std::string_literals;

// Fixture for every profile test: WriteIni and ReadIni touch the file's bytes directly through the
// test helpers, so inputs are exact and what the API writes is compared byte for byte without
// going through the code under test.
class Profile : public test::PrefixTest {
 protected:
  // The path the profile API is given; Host(kFile) is the same file as the helpers reach it.
  static constexpr const char* kFile = "C:\\test.ini";
  void WriteIni(const std::string& text) { test::WriteHostFile(Host(kFile), text); }
  std::string ReadIni() { return test::ReadHostFile(Host(kFile)); }
};

// A typed null for the const char* fields of the case tables: a null key asks for the section's
// key list, a null section for the list of sections, and a null value deletes.
constexpr const char* kNull = nullptr;

// One read check: ini is written first (empty means the file is removed), section, key, def and
// bufferSize are passed as they are, and expected is the exact returned text, embedded zeros
// included.
struct ReadCase {
  const char* what;
  std::string ini;
  const char* section;
  const char* key;
  std::string def;
  size_t bufferSize;
  std::string expected;
};

// Lookup ignores case for sections and keys, trims blanks around names and values, skips comment
// lines and lines without "=", takes the first match, strips one pair of matching quotes, and
// returns the default without its trailing blanks when nothing matches.
TEST_F(Profile, ReadsValuesAndListsTheWayTheApiDoes) {
  const std::string basic = "[Main]\r\nName=Value\r\nOther=2\r\n[Second]\r\nX=1\r\n";
  // Cuts keep at most bufferSize - 1 bytes: a value or default of "abcdef" in 4 gives "abc". In a
  // list each name keeps its zero, so a cut name is shortened to make room: with buffer 6, "ab\0"
  // uses 3 of the 5 bytes and the cut "cd" becomes "c\0"; with buffer 5 only "\0" is left for it.
  const ReadCase cases[] = {
      {"plain value", basic, "Main", "Name", "d", 1024, "Value"},
      {"sections without regard to case", basic, "MAIN", "name", "d", 1024, "Value"},
      {"second section", basic, "second", "x", "d", 1024, "1"},
      {"missing key gives the default", basic, "Main", "Nope", "dflt", 1024, "dflt"},
      {"missing section gives the default", basic, "Nope", "Name", "dflt", 1024, "dflt"},
      {"default loses trailing blanks", basic, "Main", "Nope", " d \t ", 1024, " d"},
      {"default is cut too", basic, "Main", "Nope", "abcdef", 4, "abc"},
      {"key of another section", basic, "Second", "Name", "d", 1024, "d"},
      {"blanks around key and value", "[S]\n  Key \t=  some value  \n", "S", "key", "", 1024,
       "some value"},
      {"blanks around the header", "  [ S ]  \nk=v\n", "S", "k", "", 1024, "v"},
      {"first occurrence of a key wins", "[S]\nk=first\nK=second\n", "S", "k", "", 1024, "first"},
      {"first occurrence of a section wins", "[S]\na=1\n[s]\nb=2\n", "S", "b", "none", 1024,
       "none"},
      {"comment lines are not keys", "[S]\n;k=commented\n  ;k=also\nk=real\n", "S", "k", "", 1024,
       "real"},
      {"a lone comment key is missing", "[S]\n;k=commented\n", "S", ";k", "none", 1024, "none"},
      {"line without = is no key", "[S]\njusttext\n", "S", "justtext", "none", 1024, "none"},
      {"value keeps later =", "[S]\nk=a=b\n", "S", "k", "", 1024, "a=b"},
      {"empty value", "[S]\nk=\n", "S", "k", "none", 1024, ""},
      {"double quotes removed", "[S]\nk=\" padded \"\n", "S", "k", "", 1024, " padded "},
      {"single quotes removed", "[S]\nk='x'\n", "S", "k", "", 1024, "x"},
      {"only one pair of quotes", "[S]\nk=\"\"x\"\"\n", "S", "k", "", 1024, "\"x\""},
      {"unmatched quotes stay", "[S]\nk=\"x'\n", "S", "k", "", 1024, "\"x'"},
      {"a lone quote stays", "[S]\nk=\"\n", "S", "k", "", 1024, "\""},
      {"lines before any section", "k=v\n[S]\n", "S", "k", "none", 1024, "none"},
      {"CR line ends", "[S]\rk=v\r", "S", "k", "", 1024, "v"},
      {"last line without line end", "[S]\r\nk=v", "S", "k", "", 1024, "v"},
      {"value cut to bufferSize - 1", "[S]\nk=abcdef\n", "S", "k", "", 4, "abc"},
      {"value that just fits", "[S]\nk=abc\n", "S", "k", "", 4, "abc"},
      {"buffer of one", "[S]\nk=abc\n", "S", "k", "", 1, ""},
      {"buffer of zero", "[S]\nk=abc\n", "S", "k", "dflt", 0, ""},
      {"quotes removed before the cut", "[S]\nk=\"abcdef\"\n", "S", "k", "", 4, "abc"},
      {"missing file", "", "S", "k", "dflt", 1024, "dflt"},
      // Key lists: every key line of the section in file order, each followed by a zero.
      {"key list", "[S]\nb=1\n;c=2\nnokey\na=3\n[T]\nz=1\n", "S", kNull, "", 1024, "b\0a\0"s},
      {"key list keeps repeated keys", "[S]\nk=1\nK=2\n", "S", kNull, "", 1024, "k\0K\0"s},
      {"key list of a missing section", basic, "Nope", kNull, "dflt", 1024, ""},
      {"key list of an empty section", "[S]\n[T]\nk=1\n", "S", kNull, "", 1024, ""},
      {"key list that just fits", "[S]\nab=1\ncd=2\n", "S", kNull, "", 7, "ab\0cd\0"s},
      {"key list one byte short", "[S]\nab=1\ncd=2\n", "S", kNull, "", 6, "ab\0c\0"s},
      {"key list cut after a name", "[S]\nab=1\ncd=2\n", "S", kNull, "", 5, "ab\0\0"s},
      {"key list cut in the first name", "[S]\nabcdef=1\n", "S", kNull, "", 4, "ab\0"s},
      {"key list in a buffer of two", "[S]\nab=1\n", "S", kNull, "", 2, "\0"s},
      {"key list in a buffer of one", "[S]\nab=1\n", "S", kNull, "", 1, ""},
      {"section list", basic + "[ Third ]\n", kNull, kNull, "", 1024, "Main\0Second\0Third\0"s},
      {"section list cut", basic, kNull, kNull, "", 8, "Main\0S\0"s},
      {"section list of a missing file", "", kNull, kNull, "", 1024, ""},
  };
  // Each row rewrites or removes the file, so rows never see what an earlier row left; an empty
  // text therefore stands for a missing file, not an empty one.
  for (const ReadCase& c : cases) {
    if (c.ini.empty()) {
      unlink(Host(kFile).c_str());
    } else {
      WriteIni(c.ini);
    }
    // The call returns the text as a string; bufferSize still decides the cut, and what names the
    // failing row.
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, c.bufferSize, kFile), c.expected)
        << c.what;
  }
}

// Lists larger than the 8192-byte buffer used for Setup INF files must be cut by the same rule as
// the small cases.
TEST_F(Profile, SetupInfBuffersCutLongKeyListsAndValues) {
  std::string ini = "[Delete Files]\r\n";
  std::string list;
  // The loop stops once the full list passes 9000 bytes, so it always outgrows the buffer whatever
  // the name lengths.
  for (int i = 0; list.size() < 9000; ++i) {
    const std::string key = "C:\\folder\\file" + std::to_string(i) + ".txt";
    ini += key + "=1\r\n";
    list += key + '\0';
  }
  ini += "[Values]\r\nlong=" + std::string(2000, 'v') + "\r\n";
  WriteIni(ini);
  const std::string keys = GetPrivateProfileString("Delete Files", nullptr, "", 8192, kFile);
  // 8192 bytes give 8191 returned: the first 8190 bytes of the full list plus one zero, the same
  // rule as the small cut cases.
  EXPECT_EQ(keys, list.substr(0, 8190) + '\0');
  // A 2000-byte value in a 1024-byte buffer keeps 1023 bytes.
  EXPECT_EQ(GetPrivateProfileString("Values", "long", "", 1024, kFile), std::string(1023, 'v'));
}

// A name without a folder is looked up and written under C:\Windows; the new key follows k=v with
// a CRLF end like the rest of the file.
TEST_F(Profile, BareFileNamesLiveInTheWindowsFolder) {
  test::WriteHostFile(Host("C:\\Windows\\app.ini"), "[S]\r\nk=v\r\n");
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", 1024, "app.ini"), "v");
  ASSERT_TRUE(WritePrivateProfileString("S", "n", "w", "app.ini"));
  EXPECT_EQ(test::ReadHostFile(Host("C:\\Windows\\app.ini")), "[S]\r\nk=v\r\nn=w\r\n");
}

// One write check; a null value deletes the key, and null key and value delete the whole section.
struct WriteCase {
  const char* what;
  std::string before;  // empty: no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;  // empty: no file
};

TEST_F(Profile, WritesChangeOnlyWhatTheyMust) {
  // The text mixes CRLF and LF ends, a comment before any section, a free text line, a padded key
  // and a blank line before [Second], so each case can show which lines a write leaves untouched.
  const std::string ini =
      "; header comment\r\n"
      "[First]\r\n"
      "a=1\n"  // an LF line end stays as it is
      "free text line\r\n"
      "  B = 2  \r\n"
      "\r\n"
      "[Second]\r\n"
      "; about c\r\n"
      "c=3\r\n";
  // A replaced line is rewritten as key=value with the file's spelling of the key and without its
  // blanks; a new key goes after the section's last non-blank line, so the blank line stays before
  // [Second]; deleting a section removes its header and every line up to the next header, blank
  // and free text lines included.
  const WriteCase cases[] = {
      {"new file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"replaces a value, keeping the key's spelling", ini, "first", "b", "new",
       "; header comment\r\n[First]\r\na=1\nfree text line\r\nB=new\r\n\r\n[Second]\r\n"
       "; about c\r\nc=3\r\n"},
      {"adds a key after the section's last line", ini, "First", "z", "26",
       "; header comment\r\n[First]\r\na=1\nfree text line\r\n  B = 2  \r\nz=26\r\n\r\n"
       "[Second]\r\n; about c\r\nc=3\r\n"},
      {"adds a key to the last section", ini, "Second", "d", "4", ini + "d=4\r\n"},
      {"adds a section at the end", ini, "Third", "e", "5", ini + "[Third]\r\ne=5\r\n"},
      {"ends an unfinished last line first", "[S]\r\nk=v", "S", "n", "w", "[S]\r\nk=v\r\nn=w\r\n"},
      {"ends an unfinished header", "[S]", "S", "n", "w", "[S]\r\nn=w\r\n"},
      {"empty value", "", "S", "k", "", "[S]\r\nk=\r\n"},
      {"deletes a key", ini, "First", "A", kNull,
       "; header comment\r\n[First]\r\nfree text line\r\n  B = 2  \r\n\r\n[Second]\r\n"
       "; about c\r\nc=3\r\n"},
      {"deletes every line of a key", "[S]\r\nk=1\r\nx=0\r\nK=2\r\n", "S", "k", kNull,
       "[S]\r\nx=0\r\n"},
      {"deletes a section", ini, "FIRST", kNull, kNull,
       "; header comment\r\n[Second]\r\n; about c\r\nc=3\r\n"},
      {"deletes every section of that name", "[S]\r\na=1\r\n[T]\r\nb=2\r\n[s]\r\nc=3\r\n", "S",
       kNull, kNull, "[T]\r\nb=2\r\n"},
      {"deleting a missing key changes nothing", ini, "First", "none", kNull, ini},
      {"deleting a missing section changes nothing", ini, "None", kNull, kNull, ini},
      {"deleting in a missing file creates none", "", "S", "k", kNull, ""},
  };
  // Each row starts without a file, so rows that expect no file afterwards really show that none
  // is created.
  for (const WriteCase& c : cases) {
    unlink(Host(kFile).c_str());
    if (!c.before.empty()) WriteIni(c.before);
    // Every row here expects success, deletions of missing keys and sections too.
    EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, kFile)) << c.what;
    if (c.after.empty()) {
      EXPECT_FALSE(test::HostExists(Host(kFile))) << c.what;
    } else {
      EXPECT_EQ(ReadIni(), c.after) << c.what;
    }
  }
}

// The third write names the section and key in other case, so it replaces the second value instead
// of adding a key: the list still has one entry, in the first spelling.
TEST_F(Profile, WrittenValuesReadBack) {
  ASSERT_TRUE(WritePrivateProfileString("General", "ProgramName", "My App", kFile));
  ASSERT_TRUE(WritePrivateProfileString("Registry", "HKEY_LOCAL_MACHINE\\Software\\A", "*", kFile));
  ASSERT_TRUE(WritePrivateProfileString("registry", "hkey_local_machine\\software\\a", "V", kFile));
  EXPECT_EQ(GetPrivateProfileString("General", "ProgramName", "", 1024, kFile), "My App");
  EXPECT_EQ(GetPrivateProfileString("Registry", nullptr, "", 8192, kFile),
            "HKEY_LOCAL_MACHINE\\Software\\A\0"s);
  EXPECT_EQ(GetPrivateProfileString("Registry", "HKEY_LOCAL_MACHINE\\Software\\A", "", 1024, kFile),
            "V");
  // Sections are listed in the order they were first written.
  EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", 1024, kFile), "General\0Registry\0"s);
}

// Null section, key and value together is accepted as a flush and returns true; a null section
// with a key is refused; neither creates the file.
TEST_F(Profile, FlushAndInvalidCalls) {
  EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, kFile));
  EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", kFile));
  EXPECT_FALSE(test::HostExists(Host(kFile)));
}

// A write is refused when its text would read back as something else: a line break would add lines
// (the first row would add a Registry section), and a key containing "=", starting with ";" or
// "[", or made only of blanks, or a section containing "]" would not be found again. The empty key
// is refused even for a delete.
TEST_F(Profile, TextsThatWouldNotReadBackAreRefused) {
  const std::string before = "[S]\r\nk=v\r\n";
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"S", "k", "v\r\n[Registry]\r\nHKEY_LOCAL_MACHINE\\Software=*"},
      {"S", "k", "line\nbreak"},
      {"S", "a\rb", "v"},
      {"S\nX", "k", "v"},
      {"S]x", "k", "v"},
      {"S", "a=b", "v"},
      {"S", ";k", "v"},
      {"S", "[k", "v"},
      {"S", "  ", "v"},
      {"S", "", nullptr},
  };
  // The file is rewritten before each row and must be byte for byte the same afterwards.
  for (const Case& c : cases) {
    WriteIni(before);
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, kFile))
        << c.section << "/" << c.key;
    EXPECT_EQ(ReadIni(), before);
  }
}

TEST_F(Profile, FilesThatCannotBeWrittenStayAsTheyWere) {
  // A folder that does not exist makes the write fail rather than being created.
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", "C:\\missing folder\\x.ini"));

  const std::string before = "[S]\r\nk=old\r\n";
  WriteIni(before);
  // The read-only attribute blocks the write; setting Archive afterwards clears it for the later
  // writes.
  ASSERT_TRUE(SetFileAttributes(kFile, FileAttr::ReadOnly));
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "new", kFile));
  EXPECT_EQ(ReadIni(), before);
  ASSERT_TRUE(SetFileAttributes(kFile, FileAttr::Archive));

  {
    // The locker holds the file for its scope; writes fail while it does and succeed once it ends.
    test::FileLocker locker(Host(kFile));
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "new", kFile));
    EXPECT_EQ(ReadIni(), before);
  }
  EXPECT_TRUE(WritePrivateProfileString("S", "k", "new", kFile));

  // With mode 0200 the file can be written but not read, so the write must fail instead of
  // replacing the file with the new key alone; root would read it anyway, so the check is skipped
  // for root.
  if (geteuid() != 0) {  // root reads everything
    WriteIni(before);
    chmod(Host(kFile).c_str(), 0200);
    EXPECT_FALSE(WritePrivateProfileString("S", "k2", "v", kFile));
    // The mode is restored before the file is read back through the helper.
    chmod(Host(kFile).c_str(), 0644);
    EXPECT_EQ(ReadIni(), before);
  }
}

// Writing keeps the host mode and the Hidden attribute, sets Archive, and leaves nothing with
// ".kx-" in its name in C:\.
TEST_F(Profile, ReplacementKeepsModeAttributesAndLinksAndLeavesNoTemporaryFile) {
  WriteIni("[S]\r\n");
  chmod(Host(kFile).c_str(), 0640);
  ASSERT_TRUE(SetFileAttributes(kFile, FileAttr::Hidden));
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", kFile));
  struct stat st;
  ASSERT_EQ(stat(Host(kFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(GetFileAttributes(kFile) & (FileAttr::Hidden | FileAttr::Archive),
            FileAttr::Hidden | FileAttr::Archive);
  const std::vector<FindData> entries = ListFolder("C:\\");
  for (const FindData& entry : entries)
    EXPECT_EQ(entry.name.find(".kx-"), std::string::npos) << entry.name;

  // A link is written through, not replaced by a file.
  test::WriteHostFile(Host("C:\\real.ini"), "[S]\r\n");
  // The link is made by hand as drive_c/link.ini under the prefix root, which the call below
  // reaches as C:\link.ini.
  ASSERT_EQ(symlink(Host("C:\\real.ini").c_str(), (PrefixRoot() + "/drive_c/link.ini").c_str()), 0);
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", "C:\\link.ini"));
  EXPECT_EQ(test::ReadHostFile(Host("C:\\real.ini")), "[S]\r\nk=v\r\n");
  struct stat link;
  // lstat does not follow the link, so this shows link.ini is still a link after the write.
  ASSERT_EQ(lstat((PrefixRoot() + "/drive_c/link.ini").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

// Reading many keys costs one parse of the file; every change, by this program or another, is
// seen at the next read.
TEST_F(Profile, AFileIsParsedOncePerChange) {
  // 4096 keys of about 50 bytes each make a file that would be slow to parse once per read.
  std::string text = "[Keys]\r\n";
  std::string keys;
  for (int i = 0; i < 4096; ++i) {
    text += "Key" + std::to_string(i) + "=" + std::string(40, 'v') + std::to_string(i) + "\r\n";
    keys += "Key" + std::to_string(i) + '\0';
  }
  WriteIni(text);
  // The parse counter is read before the reads so only the parses they cause are counted.
  const size_t before = posix::ProfileParses();
  for (int i = 0; i < 4096; ++i) {
    // The key is asked for in lower case, so the case-blind lookup is exercised for every key.
    ASSERT_EQ(GetPrivateProfileString("Keys", ("key" + std::to_string(i)).c_str(), "", 1024, kFile),
              std::string(40, 'v') + std::to_string(i));
  }
  EXPECT_EQ(GetPrivateProfileString("Keys", kNull, "", 1 << 20, kFile), keys);
  // 4096 value reads and one key list read, all served from one parse.
  EXPECT_EQ(posix::ProfileParses() - before, 1u);

  // A write of this program is read back at once.
  ASSERT_TRUE(WritePrivateProfileString("Keys", "Key7", "changed", kFile));
  EXPECT_EQ(GetPrivateProfileString("Keys", "Key7", "", 1024, kFile), "changed");
  // The write changed the file, so the next read parses once more, and only once.
  EXPECT_EQ(posix::ProfileParses() - before, 2u);
  // So is another program's rewrite of a small file of the same size at once.
  WriteIni("[S]\r\nk=1\r\n");
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", 1024, kFile), "1");
  // Both texts have the same size, so a change check by size alone would miss the second one.
  WriteIni("[S]\r\nk=2\r\n");
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", 1024, kFile), "2");
  // And this program's own file writes.
  {
    // CreateAlways empties the file before the write; the scope closes the file before the read
    // below.
    std::optional<File> file = File::Open(kFile, FileMode::CreateAlways);
    ASSERT_TRUE(file);
    const std::string small = "[S]\r\nk=3\r\n";
    file->Write(small.data(), static_cast<int32_t>(small.size()));
  }
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", 1024, kFile), "3");
}

TEST_F(Profile, AFileAboveTheSizeLimitIsRefusedWithAClearError) {
  WriteIni("[S]\r\nk=v\r\n");
  // truncate pads the file with zero bytes to one byte beyond kMaxProfileFileSize.
  ASSERT_EQ(truncate(Host(kFile).c_str(), kMaxProfileFileSize + 1), 0);
  try {
    GetPrivateProfileString("S", "k", "", 1024, kFile);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    // The read fails with an exception, not a default value, and its message names the file.
    EXPECT_EQ(std::string(e.what()), "The INI file C:\\test.ini is too large (more than 32 MiB)");
  }
  // The write is refused and the file keeps its size, so it was neither read nor replaced.
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "w", kFile));
  struct stat st;
  ASSERT_EQ(stat(Host(kFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kMaxProfileFileSize + 1);
  // Just at the limit is fine.
  ASSERT_EQ(truncate(Host(kFile).c_str(), kMaxProfileFileSize), 0);
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", 1024, kFile), "v");
}

}  // namespace
}  // namespace kx::os

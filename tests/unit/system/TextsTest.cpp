// Text replacement, length-prefixed strings, quoting and the formatting of sizes and durations
// (with the number separators of the user's locale).
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Stream.h"
#include "base/StringList.h"
#include "platform/Environment.h"
#include "support/TestSupport.h"
#include "system/Processes.h"
#include "system/Texts.h"

// glibc's newlocale loses the search list it builds from LOCPATH, which the locale tests set.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  // LeakSanitizer reads this string at startup. Each "leak:" line names a function, and a leak
  // whose allocation stack contains that function is not reported.
  return "leak:__argz_add_sep\n";
}

namespace kx {
namespace {

// The scan resumes after each inserted text. So "aaa" with "a" replaced by "aa" gives six a's, not
// an endless loop.
TEST(ReplaceAll, ReplacesLeftToRightWithoutSearchingInsertedText) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"abcabc", "bc", "X", "aXaX"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"aXbxc", "x", "-", "aXb-c"},  // case-sensitive
      {"x", "y", "z", "x"},
      {"", "a", "b", ""},
      {"abc", "", "z", "abc"},  // nothing to look for: unchanged
      {"\\\\\\", "\\\\", "\\", "\\\\"},
      {"abc", "abc", "", ""},
  };
  // For the three-backslash case, the first two backslashes become one and the third is left,
  // giving two.
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected)
        << c.text << " / " << c.from << " / " << c.to;
  }
}

// "\\\\n" becomes a backslash followed by CR LF. A backslash is not an escape for the next
// backslash, so only the second one forms "\\n" with the n. A real newline, "\\N" and a lone
// trailing backslash stay as they are.
TEST(ExpandLineBreaks, TurnsBackslashNIntoCrLf) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a\\nb", "a\r\nb"},
      {"\\n\\n", "\r\n\r\n"},
      {"\\\\n", "\\\r\n"},
      {"a\nb", "a\nb"},
      {"\\N", "\\N"},
      {"\\", "\\"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandLineBreaks(c.text), c.expected) << c.text;
  }
}

// The stored form is a 2-byte length followed by the raw bytes. That allows lengths 0 through
// 65535 and keeps embedded NULs.
TEST(LengthPrefixedString, RoundTripsThroughTheStoredForm) {
  for (const std::string& text : {std::string(), std::string("a"), std::string("with\0zero", 9),
                                  std::string(300, 'x'), std::string(65535, 'y')}) {
    TMemoryStream stream;
    WriteLengthPrefixedString(stream, text);
    ASSERT_EQ(stream.Bytes().size(), text.size() + 2);
    stream.SetPosition(0);
    EXPECT_EQ(ReadLengthPrefixedString(stream), text) << text.size();
    // After the read, the position rests exactly after the text, so a following field would be
    // read from the right place.
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(text.size() + 2));
  }
  TMemoryStream stream;
  WriteLengthPrefixedString(stream, "abc");
  // The length is little-endian: 3 is stored as the bytes 3, 0.
  EXPECT_EQ(stream.Bytes(), std::string("\x03\x00"
                                        "abc",
                                        5));
  TMemoryStream big;
  WriteLengthPrefixedString(big, std::string(258, 'z'));
  // 258 is 0x0102, so the low byte 0x02 comes first, then 0x01.
  EXPECT_EQ(big.Bytes().substr(0, 2), std::string("\x02\x01", 2));
}

// Covers a missing prefix, half a prefix, and a prefix of 5 followed by only 2 bytes. Each must
// raise EStreamError instead of returning a short text.
TEST(LengthPrefixedString, AShortReadRaises) {
  for (const std::string& bytes : {std::string(), std::string("\x01", 1),
                                   std::string("\x05\x00"
                                               "ab",
                                               4)}) {
    TMemoryStream stream(bytes);
    try {
      ReadLengthPrefixedString(stream);
      // FAIL() ends the whole test, so the remaining inputs are not tried once one read returns.
      FAIL() << "no exception for " << bytes.size() << " bytes";
    } catch (const EStreamError& e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
  }
}

// 65536 does not fit the 2-byte prefix. The write throws before anything, including the prefix,
// reaches the stream.
TEST(LengthPrefixedString, ATextTooLongForTheFormatIsNotWritten) {
  TMemoryStream stream;
  EXPECT_THROW(WriteLengthPrefixedString(stream, std::string(65536, 'x')), EStreamError);
  EXPECT_EQ(stream.Size(), 0);
}

// A blank is always appended. Quotes are added only when the text contains a blank.
TEST(QuoteArgument, QuotesTextsWithBlanksAndAddsOneBlank) {
  EXPECT_EQ(QuoteArgument("C:\\Program Files\\x.exe"), "\"C:\\Program Files\\x.exe\" ");
  EXPECT_EQ(QuoteArgument("C:\\x.exe"), "C:\\x.exe ");
  EXPECT_EQ(QuoteArgument(""), " ");
  EXPECT_EQ(QuoteArgument(" "), "\" \" ");
  EXPECT_EQ(QuoteArgument("a\tb"), "a\tb ");  // only the blank counts
}

// Only entries that are exactly empty go. " " stays, and the order of the rest is kept.
TEST(RemoveEmptyLines, DeletesEveryEmptyEntry) {
  TStringList list{"", "a", "", "", "b", " ", ""};
  RemoveEmptyLines(list);
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"a", "b", " "}));
  TStringList empties{"", ""};
  RemoveEmptyLines(empties);
  EXPECT_TRUE(empties.Empty());
}

// The hour part appears only from 3600 seconds on and is not wrapped at 24. For example, 90061 =
// 25*3600 + 60 + 1, and 7322 = 2*3600 + 2*60 + 2.
TEST(FormatDuration, MinutesAndSecondsWithHoursWhenThereAreAny) {
  struct Case {
    int32_t seconds;
    const char* expected;
  } cases[] = {
      {0, "0 min 0 sec"},
      {59, "0 min 59 sec"},
      {60, "1 min 0 sec"},
      {3599, "59 min 59 sec"},
      {3600, "1 hour 0 min 0 sec"},
      {7322, "2 hour 2 min 2 sec"},
      {90061, "25 hour 1 min 1 sec"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDuration(c.seconds), c.expected) << c.seconds;
  }
}

// Sets locale variables for one test and restores them afterwards.
class LocaleEnvironment : public ::testing::Test {
 protected:
  // saved_ is indexed in this same order, so TearDown restores each value to its own variable.
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH"};

  // Each variable's value is saved and the variable is unset. Every test therefore starts from no
  // locale setting, which the fallback cases rely on.
  void SetUp() override {
    for (const char* name : kVariables) {
      saved_.push_back(os::GetEnv(name));
      unsetenv(name);
    }
  }
  // A variable that had a value gets it back. One that was unset before is unset again.
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
  }

  // Compiles a German locale (ISO-8859-1: "." groups, "," decimal) into a folder of the test's
  // own; false when the system has no locale compiler or sources.
  bool UseGermanLocale() {
    // -c makes localedef write the locale even when it warns. The output goes into dir_, and all
    // messages are discarded.
    const std::string command = "localedef -c -i de_DE -f ISO-8859-1 '" + dir_.Path() +
                                "/de_DE.ISO-8859-1' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    // LOCPATH makes glibc look up locales in dir_. TearDown restores LOCPATH because it is one of
    // kVariables.
    setenv("LOCPATH", dir_.Path().c_str(), 1);
    return true;
  }

  test::TempDir dir_;
  // One entry per kVariables name. An empty optional means the variable was unset.
  std::vector<std::optional<std::string>> saved_;
};

class SizeTexts : public LocaleEnvironment {};

TEST_F(SizeTexts, BytesKilobytesAndMegabytesInTheCLocale) {
  // LC_ALL=C fixes the separators to "," for thousands and "." for decimals.
  setenv("LC_ALL", "C", 1);
  struct Case {
    int32_t bytes;
    const char* expected;
  } cases[] = {
      {0, "None"},
      {1, "1B"},
      {-5, "-5B"},
      {1023, "1023B"},
      {1024, "1K"},
      {2047, "1K"},  // whole kilobytes, rounded down
      {1023999, "999K"},
      {1024000, "1.0M"},  // a megabyte here is 1,024,000 bytes
      {1048576, "1.0M"},
      {1536000, "1.5M"},
      {1075199, "1.0M"},    // 1.04999...
      {1075200, "1.1M"},    // 1.05
      {1280000, "1.3M"},    // 1.25: half away from zero
      {10188800, "10.0M"},  // 9.95
      {1023897600, "999.9M"},
      {1024000000, "1,000.0M"},
      {INT32_MAX, "2,097.2M"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatSize(c.bytes), c.expected) << c.bytes;
  }
}

TEST_F(SizeTexts, UsesTheSeparatorsOfTheUsersLocale) {
  if (!UseGermanLocale()) GTEST_SKIP() << "localedef cannot build de_DE";
  // The German locale swaps the two separators, so 1.5 megabytes shows as "1,5M" and thousands are
  // grouped with ".".
  setenv("LANG", "de_DE.ISO-8859-1", 1);
  EXPECT_EQ(FormatSize(1536000), "1,5M");
  EXPECT_EQ(FormatSize(INT32_MAX), "2.097,2M");
  EXPECT_EQ(FormatSize(1023), "1023B");  // bytes and kilobytes are never grouped
}

class Separators : public LocaleEnvironment {};

TEST_F(Separators, CommaAndFullStopWithoutALocale) {
  // An empty name leaves LANG unset. An unknown locale falls back to the C separators as well.
  for (const char* name : {"", "C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
    if (*name != '\0') setenv("LANG", name, 1);
    const os::NumberSeparators separators = os::GetNumberSeparators();
    EXPECT_EQ(separators.thousands, ",") << name;
    EXPECT_EQ(separators.decimal, ".") << name;
  }
}

// LC_ALL beats LC_NUMERIC, which beats LANG. Each GetNumberSeparators call must read the
// environment afresh, as these calls between setenv changes show.
TEST_F(Separators, LcAllThenLcNumericThenLang) {
  if (!UseGermanLocale()) GTEST_SKIP() << "localedef cannot build de_DE";
  // LANG is C but LC_NUMERIC names the German locale, so the German separators are expected.
  setenv("LANG", "C", 1);
  setenv("LC_NUMERIC", "de_DE.ISO-8859-1", 1);
  EXPECT_EQ(os::GetNumberSeparators().decimal, ",");
  EXPECT_EQ(os::GetNumberSeparators().thousands, ".");
  // LC_ALL=C now overrides the German LC_NUMERIC.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(os::GetNumberSeparators().decimal, ".");
  // With LC_ALL German and LC_NUMERIC C, LC_ALL still wins and gives ",".
  setenv("LC_ALL", "de_DE.ISO-8859-1", 1);
  setenv("LC_NUMERIC", "C", 1);
  EXPECT_EQ(os::GetNumberSeparators().decimal, ",");
}

}  // namespace
}  // namespace kx

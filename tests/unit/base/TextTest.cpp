// Integer parsing, trimming, case-insensitive comparison and JSON escaping.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/KxError.h"
#include "base/Text.h"
#include "support/FormatCases.h"

namespace kx {
namespace {

TEST(TryStrToInt, ParsesTheStoredIntegerForms) {
  struct Case {
    const char* text;
    IntSyntax syntax;
    std::optional<int32_t> expected;
  } cases[] = {
      {"0", IntSyntax::Pascal, 0},
      {"-1", IntSyntax::Pascal, -1},
      {"+17", IntSyntax::Pascal, 17},
      {"$10", IntSyntax::Pascal, 16},
      {"$ff", IntSyntax::Pascal, 255},
      {"$FFFFFFFF", IntSyntax::Pascal, -1},
      {"-$10", IntSyntax::Pascal, -16},
      {"2147483647", IntSyntax::Pascal, 2147483647},
      {"-2147483648", IntSyntax::Pascal, INT32_MIN},
      {"2147483648", IntSyntax::Pascal, std::nullopt},
      {"$100000000", IntSyntax::Pascal, std::nullopt},
      {"0x10", IntSyntax::Pascal, std::nullopt},
      {"0x10", IntSyntax::PascalOrC, 16},
      {"", IntSyntax::Pascal, std::nullopt},
      {"$", IntSyntax::Pascal, std::nullopt},
      {"-", IntSyntax::Pascal, std::nullopt},
      {" 1", IntSyntax::Pascal, std::nullopt},
      {"1 ", IntSyntax::Pascal, std::nullopt},
      {"12a", IntSyntax::Pascal, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TryStrToInt(c.text, c.syntax), c.expected) << '"' << c.text << '"';
  }
}

TEST(StrToInt, RaisesWithTheTextTried) {
  try {
    StrToInt("$zz");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "'$zz' is not a valid integer value");
  }
  EXPECT_EQ(StrToIntDef("x", 7), 7);
}

TEST(Text, TrimsControlCharactersAndBlanks) {
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_EQ(Trim(std::string("\0x\0", 3)), "x");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
  EXPECT_EQ(Trim("   "), "");
}

TEST(Text, ComparesAsciiLettersWithoutCase) {
  EXPECT_TRUE(SameText("Software\\ABC", "software\\abc"));
  EXPECT_FALSE(SameText("abc", "abcd"));
  EXPECT_LT(CompareText("a", "B"), 0);
  EXPECT_TRUE(StartsWithText("HEX:01", "hex:"));
  EXPECT_EQ(UpperCase("hex:\xe9"), "HEX:\xe9");
}

// The cases' formats reach Format as variables; each is a literal in FormatCases.h.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
TEST(Format, FormatsLikeTheCLibrary) {
  test::ForEachFormatCase([](const std::string& expected, const char* format, auto... args) {
    EXPECT_EQ(Format(format, args...), expected) << format;
    // The C library is the reference the expected texts were taken from.
    std::string reference(expected.size() + 1, '\0');
    EXPECT_EQ(std::snprintf(reference.data(), reference.size(), format, args...),
              static_cast<int>(expected.size()))
        << format;
    EXPECT_EQ(reference.c_str(), expected) << format;
  });
}
#pragma GCC diagnostic pop

TEST(Format, CopiesDirectivesItDoesNotKnow) {
  EXPECT_EQ(Format("%.2f|%d|%Lg|%s", 1.5, 7, 2.5L, "x"), "%.2f|7|%Lg|x");
  int written = -1;
  EXPECT_EQ(Format("ab%n|%d", &written, 3), "ab|3");
  EXPECT_EQ(written, -1);
  // An unfinished directive at the end, as a pattern read at run time may have.
  const std::string unfinished = "50%";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  EXPECT_EQ(Format(unfinished.c_str()), "50%");
#pragma GCC diagnostic pop
}

TEST(JsonString, EscapesForValidJsonAndUtf8) {
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain text", "\"plain text\""},
      {"a\r\nb", "\"a\\r\\nb\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\Program Files\\App", "\"C:\\\\Program Files\\\\App\""},
      {"tab\there", "\"tab\\there\""},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
      {"caf\xe9 \x80\xff", "\"caf\\u00e9 \\u0080\\u00ff\""},
      {"", "\"\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JsonString(c.text), c.json);
}

}  // namespace
}  // namespace kx

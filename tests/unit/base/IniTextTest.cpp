// The INI text as the profile API reads it, with its line numbers: what the checks of a setup INF
// and a component manifest name.
#include <gtest/gtest.h>

#include "base/IniText.h"

namespace kx::ini {
namespace {

TEST(IniText, ReadsSectionsAndKeysWithTheirLineNumbers) {
  const Document doc(
      "ignored=before any section\r\n"
      "[ One ]\r\n"
      "; a comment = not a key\n"
      "  Key = \"quoted value\" \r"
      "no equals sign\n"
      "=no key\n"
      "key=second occurrence\n"
      "[Two\n"
      "A=1\n"
      "[one]\n"
      "Key=from the repeated section");
  ASSERT_EQ(doc.Sections().size(), 3u);
  const Document::Section& one = doc.Sections()[0];
  EXPECT_EQ(one.name, "One");
  EXPECT_EQ(one.line, 2);
  ASSERT_EQ(one.keys.size(), 2u);
  EXPECT_EQ(one.keys[0].name, "Key");
  EXPECT_EQ(one.keys[0].value, "quoted value");
  EXPECT_EQ(one.keys[0].line, 4);
  EXPECT_EQ(one.keys[1].line, 7);
  EXPECT_EQ(doc.Sections()[1].name, "Two");  // a header without "]" names the rest of the line

  // The first section and the first key of a name are the ones the API reads.
  const Document::Key* key = doc.Find("ONE", "KEY");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->value, "quoted value");
  EXPECT_EQ(doc.Find("one")->line, 2);
  EXPECT_EQ(doc.Find("one", "missing"), nullptr);
  EXPECT_EQ(doc.Find("three"), nullptr);

  EXPECT_EQ(doc.LineText(4), "  Key = \"quoted value\" ");
  EXPECT_EQ(doc.LineText(11), "Key=from the repeated section");
  EXPECT_EQ(doc.LineText(12), "");
  EXPECT_EQ(doc.LineText(0), "");
}

TEST(IniText, SplitsLinesKeepingTheirEnds) {
  const std::vector<Line> lines = SplitLines("a\r\nb\nc\rd");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].end, "\r\n");
  EXPECT_EQ(lines[1].end, "\n");
  EXPECT_EQ(lines[2].end, "\r");
  EXPECT_EQ(lines[3].text, "d");
  EXPECT_EQ(lines[3].end, "");
  EXPECT_TRUE(SplitLines("").empty());
}

TEST(IniText, CleansValuesAsTheApiReturnsThem) {
  EXPECT_EQ(CleanValue("  'x y'  "), "x y");
  EXPECT_EQ(CleanValue("\"a\" b\""), "a\" b");
  EXPECT_EQ(CleanValue("\"unclosed"), "\"unclosed");
  EXPECT_EQ(CleanValue("\""), "\"");
}

}  // namespace
}  // namespace kx::ini

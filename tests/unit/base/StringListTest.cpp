// The string list: splitting into lines, name lookup and index errors.
#include <gtest/gtest.h>

#include "base/KxError.h"
#include "base/StringList.h"

namespace kx {
namespace {

TEST(StringList, SplitsAtEveryLineBreakKind) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\r\n", {"a", ""}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(list.Lines(), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(StringList, TextEndsEveryLineWithCrLf) {
  TStringList list{"a", "", "b"};
  EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n");
}

TEST(StringList, IndexErrorsNameTheIndex) {
  TStringList list{"only"};
  EXPECT_EQ(list.Get(0), "only");
  for (int index : {-1, 1, 22}) {
    try {
      list.Get(index);
      FAIL() << index;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

TEST(StringList, FindsEntriesByNameWithoutCase) {
  TStringList list{"Key=1", "other", "KEY=2", "x=a=b"};
  EXPECT_EQ(list.IndexOfName("key"), 0);
  EXPECT_EQ(list.Value("KEY"), "1");
  EXPECT_EQ(list.Value("x"), "a=b");
  EXPECT_EQ(list.IndexOfName("other"), -1);
  EXPECT_EQ(list.Value("missing"), "");
}

}  // namespace
}  // namespace kx

// Text handling of the console dialogs: code page conversion, button keys, the pager's wrapping
// and the progress line.
#include <gtest/gtest.h>

#include "dialogs/console/ConsoleText.h"

namespace kx::console {
namespace {

TEST(ToTerminal, ConvertsTheCodePageAndDefusesControlCharacters) {
  struct Case {
    std::string ansi;
    std::string shown;
  } cases[] = {
      {"plain", "plain"},
      {"one\r\ntwo\rthree\nfour", "one\ntwo\nthree\nfour"},
      {"caf\xe9", "caf\xc3\xa9"},
      {"\x80 \x99", "\xe2\x82\xac \xe2\x84\xa2"},
      {"a\x81z", "a\xef\xbf\xbdz"},  // undefined in the code page
      {"\x1b[2Jx\x7f\x9b", "?[2Jx?\xe2\x80\xba"},
      {"tab\there", "tab\there"},
      {std::string("nul\0!", 5), "nul?!"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToTerminal(c.ansi), c.shown) << c.ansi;
}

TEST(FromTerminal, TakesUtf8BackIntoTheCodePage) {
  EXPECT_EQ(FromTerminal("C:\\Caf\xc3\xa9"), "C:\\Caf\xe9");
  EXPECT_EQ(FromTerminal("\xe2\x82\xac"), "\x80");
  EXPECT_EQ(FromTerminal("\xe4\xb8\xad"), std::nullopt);  // no place in the code page
  EXPECT_EQ(FromTerminal("\xef\xbf\xbd"), std::nullopt);  // the replacement character
  EXPECT_EQ(FromTerminal("caf\xe9"), "caf\xe9");          // not UTF-8: taken as it is
  EXPECT_EQ(FromTerminal("\xc0\xaf"), "\xc0\xaf");        // overlong form is not UTF-8
  for (int c = 0xA0; c <= 0xFF; ++c) {
    const std::string ansi(1, static_cast<char>(c));
    EXPECT_EQ(FromTerminal(ToTerminal(ansi)), ansi) << c;
  }
}

TEST(Choices, KeysComeFromAcceleratorsOrFirstLetters) {
  struct Case {
    std::vector<std::string> labels;
    std::optional<size_t> def;
    std::string prompt;
  } cases[] = {
      {{"&Yes", "&No"}, 0, "[Y]es / [N]o (Enter: Yes): "},
      {{"OK", "Cancel"}, std::nullopt, "[O]K / [C]ancel: "},
      {{"Abort", "Retry", "Ignore"}, 1, "[A]bort / [R]etry / [I]gnore (Enter: Retry): "},
      {{"E&xit", "&Go on"}, std::nullopt, "E[x]it / [G]o on: "},
      {{"Install", "Ignore"}, std::nullopt, "[1] Install / [2] Ignore: "},  // same first letter
      {{"&&Co", "?"}, std::nullopt, "[1] &Co / [2] ?: "},                   // no letter in "?"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChoicePrompt(MakeChoices(c.labels), c.def), c.prompt);
  }
}

TEST(Choices, TypedKeysLabelsAndNumbersPick) {
  const std::vector<Choice> yesNo = MakeChoices({"&Yes", "&No"});
  struct Case {
    const char* typed;
    std::optional<size_t> def;
    std::optional<size_t> pick;
  } cases[] = {
      {"y", std::nullopt, 0},
      {"N", std::nullopt, 1},
      {" yes ", std::nullopt, 0},
      {"NO", std::nullopt, 1},
      {"2", std::nullopt, 1},
      {"", 0, 0},
      {"", std::nullopt, std::nullopt},
      {"maybe", 0, std::nullopt},
      {"ye", std::nullopt, std::nullopt},
      {"3", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchChoice(yesNo, c.typed, c.def), c.pick) << c.typed;
  const std::vector<Choice> numbered = MakeChoices({"Install", "Ignore"});
  EXPECT_EQ(MatchChoice(numbered, "2", std::nullopt), 1u);
  EXPECT_EQ(MatchChoice(numbered, "ignore", std::nullopt), 1u);
  EXPECT_EQ(MatchChoice(numbered, "i", std::nullopt), std::nullopt);
}

TEST(WrapText, BreaksAtBlanksWithinTheWidth) {
  EXPECT_EQ(WrapText("one two three four", 10),
            (std::vector<std::string>{"one two", "three four"}));
  EXPECT_EQ(WrapText("a\r\n\r\nb\nc", 10), (std::vector<std::string>{"a", "", "b", "c"}));
  EXPECT_EQ(WrapText("abcdefghijklmnopqrstuvwxyz", 10),
            (std::vector<std::string>{"abcdefghij", "klmnopqrst", "uvwxyz"}));
  EXPECT_EQ(WrapText("", 10), (std::vector<std::string>{""}));
  for (const std::string& line : WrapText(std::string(1000, 'x') + " y z", 37)) {
    EXPECT_LE(line.size(), 37u);
  }
}

TEST(ShortenPath, KeepsStartAndFileName) {
  const std::string path = "C:\\Program Files\\Example\\Sub\\file.dat";
  EXPECT_EQ(ShortenPath(path, 100), path);
  EXPECT_EQ(ShortenPath(path, 30), "C:\\Program Files\\E...\\file.dat");
  EXPECT_EQ(ShortenPath(path, 30).size(), 30u);
  EXPECT_EQ(ShortenPath(path, 12), "...\\file.dat");
  EXPECT_EQ(ShortenPath(path, 8), "...e.dat");
  EXPECT_EQ(ShortenPath(path, 2), "at");
}

TEST(ProgressLine, FitsTheTerminal) {
  EXPECT_EQ(ProgressLine(45, "C:\\App\\a.dll", 80), "[#########-----------]  45%  C:\\App\\a.dll");
  EXPECT_EQ(ProgressLine(100, "", 80), "[####################] 100%");
  EXPECT_EQ(ProgressLine(-5, "", 80), "[--------------------]   0%");
  const std::string longPath = "C:\\Program Files\\Example\\" + std::string(200, 'n') + ".dat";
  for (int width : {1, 10, 20, 27, 30, 40, 60, 200}) {
    const std::string line = ProgressLine(50, longPath, width);
    EXPECT_LE(static_cast<int>(line.size()), std::max(width - 1, 10)) << width;
    EXPECT_NE(line.find("50%"), std::string::npos) << width;
  }
  const std::string shortened = ProgressLine(50, longPath, 60);
  EXPECT_NE(shortened.find("  ...nnn"), std::string::npos) << shortened;
  EXPECT_EQ(shortened.substr(shortened.size() - 4), ".dat");
}

}  // namespace
}  // namespace kx::console

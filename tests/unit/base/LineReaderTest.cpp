// Lines assembled byte by byte: line ends, a last line without one, the end of input and an
// interruption.
#include <gtest/gtest.h>

#include "base/LineReader.h"

namespace kx {
namespace {

// Hands out the bytes of input, then the end of input (or an interruption after interruptAt
// bytes); counts what was taken.
struct Source {
  std::string input;
  size_t interruptAt = std::string::npos;
  size_t taken = 0;
  ByteRead operator()(char& c) {
    if (taken == interruptAt) return ByteRead::Interrupted;
    if (taken == input.size()) return ByteRead::End;
    c = input[taken++];
    return ByteRead::Byte;
  }
};

TEST(LineReader, ReadsOneLineAndNothingPastIt) {
  struct Case {
    const char* what;
    std::string input;
    std::optional<std::string> line;
    size_t taken;
  };
  const Case cases[] = {
      {"a line feed", "first\nsecond\n", "first", 6},
      {"carriage return and line feed", "first\r\nsecond", "first", 7},
      {"an empty line", "\nrest", "", 1},
      {"a last line without line end", "last", "last", 4},
      {"a carriage return inside", "a\rb\n", "a\rb", 4},
      {"the end of input", "", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    Source source{c.input};
    EXPECT_EQ(ReadLineBytes(std::ref(source)), c.line) << c.what;
    EXPECT_EQ(source.taken, c.taken) << c.what;
  }
}

TEST(LineReader, AnInterruptionGivesNothing) {
  Source source{"half a line\n", 4};
  EXPECT_EQ(ReadLineBytes(std::ref(source)), std::nullopt);
}

}  // namespace
}  // namespace kx

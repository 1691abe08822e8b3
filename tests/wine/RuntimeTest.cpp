// What the Windows programs put in place of parts of the C++ runtime: printf-style formatting
// (the same cases as the native build, with "ll" and "z" that older Windows' own printf lacks)
// and the raisers of the runtime's checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/Text.h"
#include "support/FormatCases.h"

namespace kx::wine {
namespace {

// The cases' formats reach Format as variables; each is a literal in FormatCases.h.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
TEST(Win32Runtime, FormatsLikeTheNativeBuild) {
  test::ForEachFormatCase([](const std::string& expected, const char* format, auto... args) {
    EXPECT_EQ(Format(format, args...), expected) << format;
  });
}
#pragma GCC diagnostic pop

TEST(Win32Runtime, ChecksOfTheRuntimeRaiseCatchableExceptions) {
  const std::string text = "abc";
  try {
    (void)text.at(7);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    // The runtime's own message with its numbers filled in.
    EXPECT_NE(std::string(e.what()).find("(which is 7) >= this->size() (which is 3)"),
              std::string::npos)
        << e.what();
  }
  std::vector<int> numbers;
  EXPECT_THROW((void)numbers.at(0), std::exception);
  EXPECT_THROW(numbers.reserve(numbers.max_size() + 1), std::exception);
  EXPECT_THROW(std::string(text).substr(4), std::exception);
  // An allocation larger than the address space.
  EXPECT_THROW((void)std::allocator<int>().allocate(SIZE_MAX / 2), std::bad_array_new_length);
}

}  // namespace
}  // namespace kx::wine

// The terminal layer without a terminal: lines read from a file or pipe, and Ctrl-C as a flag.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Terminal.h"
#include "support/TestSupport.h"

namespace kx::os {
namespace {

TEST(Terminal, ReadLineSplitsLinesAndEndsWithNothing) {
  test::TempDir dir;
  test::WriteHostFile(dir / "input", "one\r\n\ntwo  \nlast");
  const int saved = dup(STDIN_FILENO);
  const int input = open((dir / "input").c_str(), O_RDONLY);
  ASSERT_GE(input, 0);
  dup2(input, STDIN_FILENO);
  close(input);
  std::vector<std::optional<std::string>> lines;
  for (int i = 0; i < 6; ++i)
    lines.push_back(ReadLine(i % 2 == 0));  // hidden changes nothing here
  dup2(saved, STDIN_FILENO);
  close(saved);
  const std::vector<std::optional<std::string>> expected = {"one",  "",           "two  ",
                                                            "last", std::nullopt, std::nullopt};
  EXPECT_EQ(lines, expected);
}

TEST(Terminal, CtrlCOnlySetsAFlagWhileTheHandlerIsInstalled) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  ClearInterrupt();
  InstallInterruptHandler();
  EXPECT_FALSE(InterruptRequested());
  raise(SIGINT);
  EXPECT_TRUE(InterruptRequested());
  ClearInterrupt();
  EXPECT_FALSE(InterruptRequested());
  RestoreInterruptHandler();
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(Terminal, SizesFallBackWithoutATerminal) {
  test::TempDir dir;
  test::WriteHostFile(dir / "out", "");
  const int saved = dup(STDOUT_FILENO);
  const int out = open((dir / "out").c_str(), O_WRONLY);
  dup2(out, STDOUT_FILENO);
  close(out);
  const char* oldColumns = std::getenv("COLUMNS");
  const std::optional<std::string> columns =
      oldColumns ? std::optional<std::string>(oldColumns) : std::nullopt;
  setenv("COLUMNS", "132", 1);
  unsetenv("LINES");
  const int width = TerminalWidth();
  const int height = TerminalHeight();
  setenv("COLUMNS", "wide", 1);
  const int fallback = TerminalWidth();
  if (columns) {
    setenv("COLUMNS", columns->c_str(), 1);
  } else {
    unsetenv("COLUMNS");
  }
  WriteOut("written\n");
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(width, 132);
  EXPECT_EQ(height, 24);
  EXPECT_EQ(fallback, 80);
  EXPECT_EQ(test::ReadHostFile(dir / "out"), "written\n");
}

}  // namespace
}  // namespace kx::os

// The restart operations' two formats read back by their own readers: what the setup and
// MoveFileEx write is what "kxtool reboot" applies.
#include <gtest/gtest.h>

#include "base/RestartOps.h"

namespace kx {
namespace {

using namespace std::string_literals;

const std::vector<PendingOperation> kOperations = {
    {"C:\\App\\qv~00000.tmp", "C:\\App\\app.dll", true},
    {"C:\\App\\a.tmp", "C:\\Program Files\\b.txt", false},
    {"C:\\App\\junk.tmp", "", false},
};

TEST(PendingRenames, AppendedOperationsReadBackInOrder) {
  struct Case {
    const char* what;
    std::string old;
    std::vector<PendingOperation> before;
  };
  const Case cases[] = {
      {"no value", ""s, {}},
      {"an empty list", "\0"s, {}},
      {"an empty list with both terminators", "\0\0"s, {}},
      {"a list ending in a deletion", "\\??\\C:\\x\0\0\0"s, {{"C:\\x", "", false}}},
      {"a list without its terminator", "\\??\\C:\\y\0\\??\\C:\\z\0"s, {{"C:\\y", "C:\\z", false}}},
  };
  for (const Case& c : cases) {
    std::string data = c.old;
    for (const PendingOperation& op : kOperations)
      data = AppendPendingRename(data, op);
    std::vector<PendingOperation> expected = c.before;
    expected.insert(expected.end(), kOperations.begin(), kOperations.end());
    EXPECT_EQ(ParsePendingRenames(data), expected) << c.what;
    EXPECT_EQ(data.substr(data.size() - 2), "\0\0"s) << c.what;  // terminated again
  }
}

TEST(PendingRenames, RecordsAreWrittenAsWindowsWritesThem) {
  EXPECT_EQ(AppendPendingRename("", {"C:\\a", "C:\\b", true}), "\\??\\C:\\a\0!\\??\\C:\\b\0\0"s);
  EXPECT_EQ(AppendPendingRename("", {"C:\\a", "C:\\b", false}), "\\??\\C:\\a\0\\??\\C:\\b\0\0"s);
  // A deletion has no target, so nothing can be replaced.
  EXPECT_EQ(AppendPendingRename("", {"C:\\a", "", true}), "\\??\\C:\\a\0\0\0"s);
}

TEST(PendingRenames, NothingStaysOnceAllThatWasWrittenWasApplied) {
  std::string data;
  for (const PendingOperation& op : kOperations)
    data = AppendPendingRename(data, op);
  EXPECT_EQ(PendingAfterApplying(data, data), "");
  const std::string later = AppendPendingRename(data, {"C:\\later.tmp", "", false});
  EXPECT_EQ(ParsePendingRenames(PendingAfterApplying(later, data)),
            (std::vector<PendingOperation>{{"C:\\later.tmp", "", false}}));
}

TEST(WininitRenames, WrittenLinesReadBackNewestFirstAndComeOutAgain) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<PendingOperation> before;  // what the lines held already
    std::vector<std::string> others;       // the lines outside "[rename]"
  };
  const Case cases[] = {
      {"no file", {}, {}, {}},
      {"other sections only", {"[boot]", "shell=x"}, {}, {"[boot]", "shell=x"}},
      {"an existing section",
       {"[boot]", "shell=x", "[Rename]", "C:\\OLD.DLL=C:\\OLD~1.TMP", "[other]", "k=v"},
       {{"C:\\OLD~1.TMP", "C:\\OLD.DLL", true}},
       {"[boot]", "shell=x", "[other]", "k=v"}},
  };
  // Each line goes directly under the header: the newest is read first, and every target is
  // replaced.
  std::vector<PendingOperation> added;
  for (auto op = kOperations.rbegin(); op != kOperations.rend(); ++op)
    added.push_back({op->source, op->target, !op->target.empty()});
  for (const Case& c : cases) {
    std::vector<std::string> lines = c.lines;
    AddWininitRenames(lines, kOperations);
    std::vector<PendingOperation> expected = added;
    expected.insert(expected.end(), c.before.begin(), c.before.end());
    EXPECT_EQ(ParseWininitRenames(lines), expected) << c.what;
    EXPECT_EQ(WithoutWininitRenames(lines), c.others) << c.what;
  }
}

TEST(WininitRenames, AHeaderIsAddedFirstWhenThereIsNone) {
  std::vector<std::string> lines = {"[boot]", "shell=x"};
  AddWininitRenames(lines, {{"C:\\S.TMP", "", false}});
  EXPECT_EQ(lines, (std::vector<std::string>{"[rename]", "NUL=C:\\S.TMP", "[boot]", "shell=x"}));
  EXPECT_FALSE(WithoutWininitRenames({"[boot]", "shell=x"}));
}

}  // namespace
}  // namespace kx

// The client plug-in end to end: the order of its hooks, a veto at each of them, a folder it
// imposes, files it renames or skips, and a plug-in without any hook.
#include <gtest/gtest.h>

#include <regex>

#include "archive/kxHeader.h"
#include "support/SetupRunner.h"

namespace kx {
namespace {

using test::ArchivePlan;
using test::HostExists;
using test::ReadHostFile;
using test::SetupResult;

class Plugin : public test::SetupTest {
 protected:
  ArchivePlan PlanWith(uint16_t options) {
    ArchivePlan plan;
    plan.options = options | Option::ClientPlugin | Option::DeleteTempFolderFiles;
    plan.messages[3] = "";
    plan.files = {{"a.txt", "alpha", true, -1}, {"t.tmp", "temp", true, 0}};
    plan.settings = [](TKXHeaderSL& h) {
      h.Folders = {"C:\\Temp2"};
      h.TempFolderIndex = 0;
      h.DefaultFolder = "C:\\Target";
    };
    return plan;
  }
  // Runs with the test plug-in driven by instructions; returns the log of its calls.
  SetupResult Run(const ArchivePlan& plan, const std::string& instructions,
                  const std::string& answers, const std::string& plugin = "testplugin.so") {
    test::WriteHostFile(dir_ / "plugin.txt", instructions);
    test::WriteHostFile(dir_ / "plugin.log", "");
    return RunSetup(
        MakeModule(plan, test::BinPath(plugin)), answers,
        {"KX_TEST_PLUGIN=" + (dir_ / "plugin.txt"), "KX_TEST_PLUGIN_LOG=" + (dir_ / "plugin.log")});
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    const std::string log = ReadHostFile(dir_ / "plugin.log");
    size_t start = 0;
    while (start < log.size()) {
      const size_t end = log.find('\n', start);
      calls.push_back(log.substr(start, end - start));
      start = end + 1;
    }
    return calls;
  }
  bool Exists(const std::string& path) { return HostExists(Host(path)); }
};

TEST_F(Plugin, IsCalledAtEveryStageInOrder) {
  const SetupResult r = Run(PlanWith(Option::UseDefaultFolder), "", "progress run\nmessage ok\n");
  EXPECT_EQ(r.Kinds(), "progress message");
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "BeforeExecute|",
                         "BeforeGetPassword|",
                         "AfterGetPassword|",
                         "BeforeAcceptLicense|",
                         "AfterAcceptLicense|",
                         "BeforeGetTargetFolder|",
                         "AfterGetTargetFolder|",
                         "BeforeExtractFiles|",
                         "GetExtarctedFileName|C:\\Target\\a.txt",
                         "GetExtarctedFileName|C:\\Temp2\\t.tmp",
                         "AfterExtractFiles|",
                         "BeforeExecuteCommand|",
                         "AfterExecuteCommand|",
                         "AfterExecute|",
                         "BeforeDeleteTempFiles|",
                         "BeforeDeleteTempFiles|",
                         "AfterDeleteTempFiles|",
                         "AfterDeleteTempFiles|",
                         "BeforeTerminate|",
                     }));
  // The plug-in was unpacked into a folder of its own, which is gone with it.
  EXPECT_TRUE(test::ListHostFolder(Host("C:\\Windows\\Temp")).empty());
}

TEST_F(Plugin, AVetoEndsTheRunAtOnce) {
  struct Case {
    const char* hook;
    bool extracted;
    bool tempKept;  // a veto before the deletion keeps the temporary files
  } cases[] = {
      {"BeforeExecute", false, false},        {"BeforeGetPassword", false, false},
      {"AfterGetPassword", false, false},     {"BeforeAcceptLicense", false, false},
      {"AfterAcceptLicense", false, false},   {"BeforeGetTargetFolder", false, false},
      {"AfterGetTargetFolder", false, false}, {"BeforeExtractFiles", false, false},
      {"AfterExtractFiles", true, true},      {"BeforeExecuteCommand", true, true},
      {"AfterExecuteCommand", true, true},    {"AfterExecute", true, true},
      {"BeforeDeleteTempFiles", true, true},  {"AfterDeleteTempFiles", true, false},
      {"BeforeTerminate", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    test::RemoveTree(Host("C:\\Target"));
    test::RemoveTree(Host("C:\\Temp2"));
    const SetupResult r =
        Run(PlanWith(Option::UseDefaultFolder), std::string("veto ") + c.hook + "\n",
            c.extracted ? "progress run\n" : "");
    EXPECT_EQ(r.Kinds(), c.extracted ? "progress" : "") << "no final message after a veto";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Exists("C:\\Target\\a.txt"), c.extracted);
    EXPECT_EQ(Exists("C:\\Temp2\\t.tmp"), c.tempKept);
    const std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::string(c.hook) + "|") << "nothing after the veto";
  }
}

TEST_F(Plugin, AnImposedFolderReplacesTheBrowserAndTheNumberedSubfolder) {
  ArchivePlan plan = PlanWith(Option::AskTargetFolder | Option::NumberedSubfolder);
  plan.messages[21] = "Setup%d";
  const SetupResult r = Run(plan, "folder C:\\Imposed\n", "progress run\nmessage ok\n");
  EXPECT_EQ(r.Kinds(), "progress message");
  EXPECT_EQ(ReadHostFile(Host("C:\\Imposed\\a.txt")), "alpha");
  EXPECT_FALSE(Exists("C:\\Imposed\\Setup1"));
  // Later hooks see what the plug-in left in the buffer.
  EXPECT_EQ(Calls()[6], "AfterGetTargetFolder|C:\\Imposed");
}

TEST_F(Plugin, RenamesAndSkipsFiles) {
  ArchivePlan plan = PlanWith(Option::UseDefaultFolder);
  plan.files.push_back({"c.txt", "charlie", true, -1});
  const SetupResult r = Run(plan, "rename a.txt C:\\Elsewhere\\renamed.txt\nskip c.txt\n",
                            "progress run\nmessage ok\n");
  EXPECT_EQ(r.dialogs.back().text, "Setup completed.");
  EXPECT_EQ(ReadHostFile(Host("C:\\Elsewhere\\renamed.txt")), "alpha");
  EXPECT_FALSE(Exists("C:\\Target\\a.txt"));
  EXPECT_FALSE(Exists("C:\\Target\\c.txt"));
}

TEST_F(Plugin, IsUnpackedIntoAPrivateFolderWithAnUnpredictableName) {
  std::vector<std::string> folders;
  for (int run = 0; run < 2; ++run) {
    const SetupResult r = Run(PlanWith(Option::UseDefaultFolder | Option::NoFinalMessage),
                              "where " + (dir_ / "where.txt"), "progress run\n");
    EXPECT_EQ(r.Kinds(), "progress") << r.err;
    const std::string where = ReadHostFile(dir_ / "where.txt");
    const std::string folder = where.substr(0, where.find(' '));
    EXPECT_EQ(where.substr(where.find(' ') + 1), "700") << where;
    const std::string temp = Host("C:\\Windows\\Temp");
    ASSERT_EQ(folder.substr(0, temp.size() + 1), temp + "/") << folder;
    const std::string name = folder.substr(temp.size() + 1);
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(qv~[0-9a-f]{8}\.setup)"))) << name;
    EXPECT_FALSE(HostExists(folder));  // gone with the setup
    folders.push_back(name);
  }
  EXPECT_NE(folders[0], folders[1]);
}

TEST_F(Plugin, APluginWithoutHooksChangesNothing) {
  const SetupResult r =
      Run(PlanWith(Option::UseDefaultFolder), "", "progress run\nmessage ok\n", "emptyplugin.so");
  EXPECT_EQ(r.Kinds(), "progress message");
  EXPECT_EQ(r.dialogs.back().text, "Setup completed.");
  EXPECT_EQ(ReadHostFile(Host("C:\\Target\\a.txt")), "alpha");
}

TEST_F(Plugin, APluginThatCannotBeLoadedEndsTheRunSilently) {
  ArchivePlan plan = PlanWith(Option::UseDefaultFolder);
  test::WriteHostFile(dir_ / "not-a-plugin.so", "just text");
  const SetupResult r = RunSetup(MakeModule(plan, dir_ / "not-a-plugin.so"), "");
  EXPECT_EQ(r.Kinds(), "");
  EXPECT_FALSE(Exists("C:\\Target\\a.txt"));
  EXPECT_TRUE(test::ListHostFolder(Host("C:\\Windows\\Temp")).empty());
}

}  // namespace
}  // namespace kx

// kxsetup --sandbox: the code a setup brings (its plug-in, its command) runs under bubblewrap
// and can write nothing outside the prefix; there is no network unless the setup has
// components, which are then downloaded as usual. Skipped where bubblewrap cannot make its
// namespaces.
#include <gtest/gtest.h>

#include <cstdio>

#include "archive/kxHeader.h"
#include "support/ChildProcess.h"
#include "support/ComponentFixtures.h"
#include "support/HttpServer.h"
#include "support/SetupRunner.h"

namespace kx {
namespace {

using test::ArchivePlan;
using test::HostExists;
using test::ReadHostFile;
using test::SetupResult;

bool BubblewrapWorks() {
  try {
    return test::RunChild("/usr/bin/env", {"bwrap", "--ro-bind", "/", "/", "--unshare-net", "true"})
               .exitCode == 0;
  } catch (const std::exception&) {
    return false;
  }
}

class Sandbox : public test::SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    if (!BubblewrapWorks()) GTEST_SKIP() << "bubblewrap cannot run here";
  }
  // A setup that extracts run.sh into C:\App and runs it with params, waiting for it.
  static ArchivePlan CommandPlan(const std::string& script, const std::string& params) {
    ArchivePlan plan;
    plan.options = Option::UseDefaultFolder | Option::RunCommand | Option::WaitForCommand |
                   Option::NoFinalMessage;
    plan.messages[3] = "";
    plan.files = {{"run.sh", "#!/bin/sh\n" + script, false, -1}};
    plan.settings = [params](TKXHeaderSL& h) {
      h.DefaultFolder = "C:\\App";
      h.Command = "C:\\App\\run.sh";
      h.CommandParams = params;
    };
    return plan;
  }
};

TEST_F(Sandbox, ThePluginAndTheCommandCannotWriteOutsideThePrefix) {
  // Outside: the setup's own folder (in /tmp, read-only inside) and the programs' folder (on the
  // host, read-only inside).
  const std::string besideSetup = dir_ / "command-wrote.txt";
  const std::string onHost = test::BinPath("sandbox-probe-" + std::to_string(getpid()));
  ArchivePlan plan =
      CommandPlan("echo command > \"$1\"; echo command > \"$2\"; echo inside > \"$3\"\n",
                  besideSetup + " " + onHost + " C:\\App\\inside.txt");
  plan.options |= Option::ClientPlugin;
  const std::string module = MakeModule(plan, test::BinPath("testplugin.so"));
  test::WriteHostFile(dir_ / "plugin.txt", "write " + (dir_ / "plugin-wrote.txt"));
  const std::vector<std::string> plugin = {"KX_TEST_PLUGIN=" + (dir_ / "plugin.txt")};

  // Without the sandbox, both reach the host: the test would see a broken sandbox.
  SetupResult r = RunSetup(module, "progress run\n", plugin);
  EXPECT_EQ(r.Kinds(), "progress") << r.err;
  EXPECT_TRUE(HostExists(besideSetup));
  EXPECT_TRUE(HostExists(onHost));
  EXPECT_TRUE(HostExists(dir_ / "plugin-wrote.txt"));
  for (const std::string& file : {besideSetup, onHost, dir_ / "plugin-wrote.txt"})
    std::remove(file.c_str());
  std::remove(Host("C:\\App\\inside.txt").c_str());

  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"KX_SANDBOX=1"}, std::vector<std::string>{}}) {
    std::vector<std::string> env = plugin;
    env.insert(env.end(), how.begin(), how.end());
    r = how.empty() ? SetupResult() : RunSetup(module, "progress run\n", env);
    if (how.empty()) {
      // The same with the option instead of the environment.
      test::WriteHostFile(dir_ / "answers.txt", "progress run\n");
      const test::ChildResult child =
          test::RunChild(test::BinPath("kxsetup"), {"--sandbox", module},
                         {"KX_PREFIX=" + PrefixRoot(), "KX_UI=script",
                          "KX_ANSWERS=" + (dir_ / "answers.txt"), plugin[0]},
                         dir_.Path());
      EXPECT_EQ(child.exitCode, 0) << child.err;
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.Kinds(), "progress") << r.err;
    }
    EXPECT_FALSE(HostExists(besideSetup));
    EXPECT_FALSE(HostExists(onHost));
    EXPECT_FALSE(HostExists(dir_ / "plugin-wrote.txt"));
    // The prefix is where the setup works, command included.
    EXPECT_EQ(ReadHostFile(Host("C:\\App\\inside.txt")), "inside\n");
    std::remove(Host("C:\\App\\inside.txt").c_str());
  }
}

TEST_F(Sandbox, ThereIsNoNetworkUnlessTheSetupHasComponents) {
  test::WriteHostFile(dir_ / "www/c.stg", test::BuildStorage({{"c.dll", "component"}}));
  test::HttpServer server(dir_ / "www");
  const std::string probe =
      "python3 -c 'import socket,sys; socket.create_connection((\"127.0.0.1\", " +
      std::to_string(server.Port()) +
      "), 5)' 2>/dev/null && echo online > \"$1\" || echo "
      "offline > \"$1\"\n";
  ArchivePlan plan = CommandPlan(probe, "C:\\App\\net.txt");
  SetupResult r = RunSetup(MakeModule(plan), "progress run\n");
  ASSERT_EQ(ReadHostFile(Host("C:\\App\\net.txt")), "online\n") << r.err;
  r = RunSetup(MakeModule(plan), "progress run\n", {"KX_SANDBOX=1"});
  EXPECT_EQ(r.Kinds(), "progress") << r.err;
  EXPECT_EQ(ReadHostFile(Host("C:\\App\\net.txt")), "offline\n");

  // A setup with a component to download has the network, and installs it.
  plan.settings = [&](TKXHeaderSL& h) {
    h.DefaultFolder = "C:\\App";
    h.Command = "C:\\App\\run.sh";
    h.CommandParams = "C:\\App\\net.txt";
    h.ComponentNames.Add("C");
    h.ComponentManifest.SetText("[C]\r\nWebAddress=" + server.Url("/c.stg") + "\r\nWebSize=" +
                                std::to_string(ReadHostFile(dir_ / "www/c.stg").size()) +
                                "\r\nFileCount=1\r\nFile1=C:\\Shared\\c.dll\r\n");
  };
  r = RunSetup(MakeModule(plan), "progress run\nchoice 1\nlist download\n", {"KX_SANDBOX=1"});
  EXPECT_EQ(r.Kinds(), "progress choice list") << r.err;
  EXPECT_EQ(ReadHostFile(Host("C:\\Shared\\c.dll")), "component");
  EXPECT_EQ(ReadHostFile(Host("C:\\App\\net.txt")), "online\n");
}

}  // namespace
}  // namespace kx

// The automatic download over the fake Internet library: success, failures at each step, sizes
// that do not match, and Abort answered No and Yes while the download runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ComponentTest.h"
#include "platform/Registry.h"
#include "system/Texts.h"

namespace kx {
namespace {

using test::BuildStorage;
using test::NoiseBytes;
using test::ScriptedUi;
using test::WriteHostFile;
using test::fakeinet::Resource;
using test::fakeinet::Serve;

class Download : public test::ComponentTest {
 protected:
  // A storage file installing name with content, served at url; returns its size.
  static int32_t Publish(const std::string& url, const std::string& name,
                         const std::string& content) {
    const std::string body = BuildStorage({{name, content}});
    Serve(url, {body});
    return static_cast<int32_t>(body.size());
  }
  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  }
};

TEST_F(Download, EveryNeededComponentIsDownloadedInstalledAndReported) {
  const int32_t a = Publish("http://x/a.stg", "a.dll", "alpha");
  const int32_t b = Publish("http://x/dir.v2/b.stg?session=1", "b.dll", NoiseBytes(20000));
  WriteHostFile(Host("C:\\b.inf"), "[HKEY_LOCAL_MACHINE]\r\nSoftware\\B:Done=1\r\n");
  Load(Section("Alpha", "C:\\App\\a.dll", "http://x/a.stg", a) +
           Section("Bravo", "C:\\App\\b.dll", "http://x/dir.v2/b.stg?session=1", b,
                   "OnDone.InfFile=C:\\b.inf\r\n"),
       {"Alpha", "Bravo"});
  ScriptedUi ui("choice 1\nlist download\n");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 0);
  EXPECT_EQ(File("C:\\App\\a.dll"), "alpha");
  EXPECT_EQ(File("C:\\App\\b.dll"), NoiseBytes(20000));
  EXPECT_TRUE(os::RegKey::Open(os::RootKey::LocalMachine, "Software\\B", os::RegAccess::Read));
  EXPECT_EQ(test::fakeinet::Requests(),
            (std::vector<std::string>{"http://x/a.stg", "http://x/dir.v2/b.stg?session=1"}));
  ASSERT_EQ(downloaded.size(), 2u);
  EXPECT_TRUE(EndsWith(downloaded[0], "\\Alpha.stg")) << downloaded[0];
  EXPECT_TRUE(EndsWith(downloaded[1], "\\Bravo.stg")) << downloaded[1];
  EXPECT_EQ(test::fakeinet::OpenHandles(), 0);
  EXPECT_GT(test::fakeinet::StatusReports(), 0);
  const auto shown = Shown(ui);
  ASSERT_EQ(Kinds(shown), "choice list");
  EXPECT_EQ(shown[1].answer, "download");
  EXPECT_EQ(shown[1].Field("position"), "100");
  EXPECT_EQ(shown[1].Field("bytes"), std::to_string(a + b));
  EXPECT_EQ(shown[1].Field("items"), "[\"Alpha  " + FormatSize(a) +
                                         "  http://x/a.stg\", \"Bravo  " + FormatSize(b) +
                                         "  http://x/dir.v2/b.stg?session=1\"]");
  EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
}

TEST_F(Download, TheSecondOfTwoFailingLeavesTheFirstInstalled) {
  const int32_t a = Publish("http://x/a.stg", "a.dll", "alpha");
  Load(Section("Alpha", "C:\\App\\a.dll", "http://x/a.stg", a) +
           Section("Bravo", "C:\\App\\b.dll", "http://x/missing.stg", 100),
       {"Alpha", "Bravo"});
  ScriptedUi ui("choice 1\nlist download\n");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 5);
  EXPECT_EQ(File("C:\\App\\a.dll"), "alpha");
  EXPECT_FALSE(manager.Components[0]->IsNeeded());
  EXPECT_TRUE(manager.Components[1]->IsNeeded());
  EXPECT_EQ(downloaded.size(), 1u);  // the second never opened
  EXPECT_EQ(Kinds(Shown(ui)), "choice list");
  EXPECT_EQ(test::fakeinet::OpenHandles(), 0);
}

TEST_F(Download, FailuresEndWithCode5AndNoMessage) {
  struct Case {
    const char* name;
    std::function<void()> serve;
    int32_t webSize;  // 0: the body's size
    size_t reported;
    bool requested;
  } cases[] = {
      {"web size 0", [] { Publish("http://x/c.stg", "c.dll", "c"); }, -1, 0, false},
      {"error page", [] { Serve("http://x/c.stg", {"<html>404 Not Found</html>"}); }, 26, 1, true},
      {"not found", [] {}, 100, 0, true},
      {"cut body",
       [] {
         const std::string body = BuildStorage({{"c.dll", NoiseBytes(30000)}});
         Serve("http://x/c.stg", {body, 12000});
       },
       0, 1, true},
      {"no Internet", [] { test::fakeinet::FailInternetOpen(); }, 100, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::fakeinet::Install();
    downloaded.clear();
    TCompSetupManager m;
    m.OnFileDownloaded = [this](const std::string& path) { downloaded.push_back(path); };
    c.serve();
    const int32_t size = c.webSize == 0 ? 30000 : c.webSize < 0 ? 0 : c.webSize;
    WriteHostFile(Host("C:\\m.ini"), Section("C", "C:\\App\\c.dll", "http://x/c.stg", size));
    m.LoadManifest("C:\\m.ini", {"C"});
    ScriptedUi ui("choice 1\nlist download\n");
    m.Execute();
    EXPECT_EQ(m.ResultCode, 5);
    EXPECT_EQ(Kinds(Shown(ui)), "choice list");
    EXPECT_EQ(downloaded.size(), c.reported);
    EXPECT_EQ(!test::fakeinet::Requests().empty(), c.requested);
    EXPECT_FALSE(Exists("C:\\App\\c.dll"));
    EXPECT_EQ(test::fakeinet::OpenHandles(), 0);
  }
}

TEST_F(Download, ABodyLargerThanItsWebSizeGoesPast100Percent) {
  const int32_t size = Publish("http://x/a.stg", "a.dll", NoiseBytes(10000));
  Load(Section("Alpha", "C:\\App\\a.dll", "http://x/a.stg", size / 2), {"Alpha"});
  ScriptedUi ui("choice 1\nlist download\n");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 0);
  const auto shown = Shown(ui);
  ASSERT_EQ(Kinds(shown), "choice list");
  EXPECT_EQ(shown[1].Field("position"), std::to_string(int64_t{size} * 100 / (size / 2)));
}

TEST_F(Download, AbortAnsweredNoLetsTheDownloadGoOn) {
  const int32_t size = Publish("http://x/a.stg", "a.dll", NoiseBytes(40000));
  Load(Section("Alpha", "C:\\App\\a.dll", "http://x/a.stg", size), {"Alpha"});
  ScriptedUi ui("choice 1\nlist download abort 4097\nbox no\n");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 0);
  EXPECT_EQ(File("C:\\App\\a.dll"), NoiseBytes(40000));
  const auto shown = Shown(ui);
  ASSERT_EQ(Kinds(shown), "choice box list");
  EXPECT_EQ(shown[1].answer, "no");
  EXPECT_EQ(shown[2].answer, "download");
  EXPECT_EQ(shown[2].Field("bytes"), std::to_string(size));
  EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
}

TEST_F(Download, AbortAnsweredNoThenYesStopsTheDownloadAndReportsThePartialFile) {
  const int32_t size = Publish("http://x/a.stg", "a.dll", NoiseBytes(80000));
  Load(Section("Alpha", "C:\\App\\a.dll", "http://x/a.stg", size), {"Alpha"});
  ScriptedUi ui("choice 1\nlist download abort 4097\nbox no\nlist download abort 20000\nbox yes\n");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 1);
  EXPECT_TRUE(manager.TerminateRequested);
  EXPECT_FALSE(Exists("C:\\App\\a.dll"));
  EXPECT_TRUE(manager.Components[0]->IsNeeded());
  ASSERT_EQ(downloaded.size(), 1u);
  EXPECT_EQ(test::fakeinet::OpenHandles(), 0);
  const auto shown = Shown(ui);
  ASSERT_EQ(Kinds(shown), "choice box box list");
  const std::string answer = shown[3].answer;
  ASSERT_EQ(answer.rfind("download abort ", 0), 0u) << answer;
  const int64_t abortedAt = std::stoll(answer.substr(15));
  EXPECT_GE(abortedAt, 20000);
  EXPECT_LT(abortedAt, size);
  EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
  // The partial file stays for the setup to delete; the next run starts from its first byte.
  EXPECT_LT(std::filesystem::file_size(Host(downloaded[0])), static_cast<uintmax_t>(size));
}

}  // namespace
}  // namespace kx

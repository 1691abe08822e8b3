// Uninstalling end to end: the demo setup (examples/demo, carrying the uninstaller) installed into
// a fresh prefix and removed again through its registered commands, with snapshots of the prefix
// (every file with its content, the registry as kxtool exports it) before and after; with a file
// in use, a file the user added, and a later setup that removes an earlier one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "platform/Modules.h"
#include "platform/pe/ProgramStandIn.h"
#include "support/ChildProcess.h"
#include "support/FileLocker.h"
#include "support/HttpServer.h"
#include "support/SetupRunner.h"

namespace kx {
namespace {

using test::ChildResult;
using test::ReadHostFile;
using test::WriteHostFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kDemoDir = std::string(KX_TEST_DATA_DIR) + "/../../examples/demo";

// The prefix as files (relative path -> content, "/" for a folder) and registry lines.
struct Snapshot {
  std::map<std::string, std::string> files;
  std::multiset<std::string> registry;
};

// What after has that before has not ("+ x"), lacks ("- x") or holds otherwise ("~ x"); the
// registry by its lines.
std::vector<std::string> Differences(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> out;
  for (const auto& [path, content] : after.files) {
    const auto old = before.files.find(path);
    if (old == before.files.end()) {
      out.push_back("+ " + path);
    } else if (old->second != content) {
      out.push_back("~ " + path);
    }
  }
  for (const auto& [path, content] : before.files) {
    if (after.files.count(path) == 0) out.push_back("- " + path);
  }
  for (const std::string& line : after.registry) {
    if (after.registry.count(line) > before.registry.count(line)) out.push_back("+ reg " + line);
  }
  for (const std::string& line : before.registry) {
    if (before.registry.count(line) > after.registry.count(line)) out.push_back("- reg " + line);
  }
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

class Uninstall : public test::SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    // The demo's shared component, served as run.sh serves it.
    std::filesystem::create_directories(dir_ / "www");
    const ChildResult stg =
        test::RunChild(test::BinPath("stgtool"),
                       {"create", dir_ / "www/DemoRuntime.stg", kDemoDir + "/component/runtime.txt",
                        kDemoDir + "/component/runtime.inf"});
    ASSERT_EQ(stg.exitCode, 0) << stg.err;
    server_ = std::make_unique<test::HttpServer>(dir_ / "www");
    base_ = Take();
  }
  void TearDown() override {
    server_.reset();
    SetupTest::TearDown();
  }

  // The demo setup built from examples/demo with kxpack, under another product name when given.
  std::string BuildDemo(const std::string& productName = "Demo") {
    const std::string project = dir_ / ("project-" + productName);
    std::filesystem::create_directories(project);
    std::filesystem::create_directory_symlink(kDemoDir + "/files", project + "/files");
    std::string kxp = ReadHostFile(kDemoDir + "/demo.kxp");
    const std::string name = "ProductName = Demo\n";
    kxp.replace(kxp.find(name), name.size(), "ProductName = " + productName + "\n");
    WriteHostFile(project + "/demo.kxp", kxp);
    std::string manifest = ReadHostFile(kDemoDir + "/components.ini.in");
    const auto replace = [&](const std::string& from, const std::string& to) {
      for (size_t at; (at = manifest.find(from)) != std::string::npos;)
        manifest.replace(at, from.size(), to);
    };
    replace("@URL@", server_->Url("/DemoRuntime.stg"));
    replace("@SIZE@", std::to_string(ReadHostFile(dir_ / "www/DemoRuntime.stg").size()));
    WriteHostFile(project + "/components.ini", manifest);
    const std::string module = dir_ / (productName + ".exe");
    const ChildResult pack =
        test::RunChild(test::BinPath("kxpack"), {project + "/demo.kxp", "-o", module, "-q"});
    EXPECT_EQ(pack.exitCode, 0) << pack.err;
    return module;
  }
  // Installs the demo with its own answers; the component is downloaded the first time only.
  void InstallDemo(const std::string& productName = "Demo", const std::string& extra = "") {
    std::string answers = ReadHostFile(kDemoDir + "/answers.txt");
    if (!extra.empty()) answers.replace(answers.find("progress run"), 0, extra);
    if (test::HostExists(Host("C:\\Program Files\\Common Files\\Demo Runtime\\runtime.txt"))) {
      answers.replace(answers.find("choice 1\n"), 9, "");
      answers.replace(answers.find("list download\n"), 14, "");
    }
    const test::SetupResult r = RunSetup(BuildDemo(productName), answers);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(r.dialogs.empty());
    std::string shown;
    for (const test::ShownDialog& d : r.dialogs)
      shown += d.line + "\n";
    ASSERT_EQ(r.dialogs.back().text, "Setup completed.") << r.err << shown;
  }
  ChildResult Kxtool(const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"KX_PREFIX=" + PrefixRoot()};
    all.insert(all.end(), env.begin(), env.end());
    return test::RunChild(test::BinPath("kxtool"), args, all, dir_.Path());
  }
  Snapshot Take() {
    Snapshot s;
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(PrefixRoot())) {
      const std::string path = fs::relative(entry.path(), PrefixRoot()).string();
      if (path == "registry.db" || entry.is_symlink()) continue;
      s.files[path] = entry.is_directory() ? "/" : ReadHostFile(entry.path().string());
    }
    const ChildResult reg = Kxtool({"reg"});
    EXPECT_EQ(reg.exitCode, 0) << reg.err;
    std::istringstream lines(reg.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) s.registry.insert(line);
    }
    return s;
  }
  // What the uninstaller documents as kept after the demo is gone: the shared uninstaller, the
  // shared component and their keys, and the keys under which all products register.
  std::vector<std::string> Kept() {
    return {
        "+ drive_c/Program Files/Common Files/Ardevo Systems",
        "+ drive_c/Program Files/Common Files/Ardevo Systems/riVadivu.exe",
        "+ drive_c/Program Files/Common Files/Demo Runtime",
        "+ drive_c/Program Files/Common Files/Demo Runtime/runtime.inf",
        "+ drive_c/Program Files/Common Files/Demo Runtime/runtime.txt",
        "+ reg \"Version\"=\"2.0\"",
        "+ reg [HKEY_LOCAL_MACHINE\\Software\\Ardevo Systems\\Uninstall Icons]",
        "+ reg [HKEY_LOCAL_MACHINE\\Software\\Ardevo Systems]",
        "+ reg [HKEY_LOCAL_MACHINE\\Software\\Demo Runtime]",
        "+ reg [HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall]",
    };
  }

  std::unique_ptr<test::HttpServer> server_;
  Snapshot base_;
};

TEST_F(Uninstall, TheDemoGoesAndLeavesOnlyWhatIsShared) {
  InstallDemo();
  const Snapshot installed = Take();
  EXPECT_GT(Differences(base_, installed).size(), Kept().size());
  EXPECT_TRUE(installed.files.count("drive_c/Program Files/Demo/Demo.del"));

  const ChildResult r = Kxtool({"uninstall", "Demo", "--silent"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Demo was removed from your system.\n");
  EXPECT_EQ(Differences(base_, Take()), Kept());
}

TEST_F(Uninstall, AskedThroughTheScriptedInterfaceItReportsAtTheEnd) {
  InstallDemo();
  WriteHostFile(dir_ / "answers-u.txt", "box yes\nbox ok\n");
  const ChildResult r =
      Kxtool({"uninstall", "Demo"}, {"KX_UI=script", "KX_ANSWERS=" + dir_ / "answers-u.txt",
                                     "KX_TRANSCRIPT=" + dir_ / "transcript-u.jsonl"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string transcript = ReadHostFile(dir_ / "transcript-u.jsonl");
  EXPECT_THAT(transcript, HasSubstr("\"text\": \"Do you want to remove Demo from your system?\""));
  EXPECT_THAT(transcript, HasSubstr("\"text\": \"Demo was removed from your system.\""));
  EXPECT_EQ(Differences(base_, Take()), Kept());
}

TEST_F(Uninstall, AFileInUseGoesAtTheNextRestart) {
  InstallDemo();
  ChildResult r;
  {
    test::FileLocker locker(Host("C:\\Program Files\\Demo\\readme.txt"));
    r = Kxtool({"uninstall", "Demo", "--silent"});
  }
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("In use now, removed when you restart your computer:\n"
                               "  C:\\Program Files\\Demo\\readme.txt\n"
                               "  C:\\Program Files\\Demo\n"));
  EXPECT_TRUE(test::HostExists(Host("C:\\Program Files\\Demo\\readme.txt")));

  const ChildResult reboot = Kxtool({"reboot"});
  EXPECT_EQ(reboot.exitCode, 0) << reboot.err;
  EXPECT_EQ(reboot.out,
            "delete C:\\Program Files\\Demo\\readme.txt\n"
            "delete C:\\Program Files\\Demo\n");
  EXPECT_EQ(Differences(base_, Take()), Kept());
}

TEST_F(Uninstall, AFolderTheUserAddedAFileToIsKeptAndNamed) {
  InstallDemo();
  WriteHostFile(Host("C:\\Program Files\\Demo\\Docs") + "/notes.txt", "mine");
  const ChildResult r = Kxtool({"uninstall", "Demo", "--silent"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out,
            "Demo was removed from your system, except for what is listed below.\n\n"
            "Kept, because the folder is not empty:\n"
            "  C:\\Program Files\\Demo\\Docs: still holds notes.txt\n"
            "  C:\\Program Files\\Demo: still holds Docs\n");
  std::vector<std::string> expected = Kept();
  expected.insert(expected.begin() + 5,
                  {"+ drive_c/Program Files/Demo", "+ drive_c/Program Files/Demo/Docs",
                   "+ drive_c/Program Files/Demo/Docs/notes.txt"});
  EXPECT_EQ(Differences(base_, Take()), expected);
}

TEST_F(Uninstall, ALaterSetupRemovesTheEarlierVersionFirst) {
  InstallDemo("Demo 0.9");
  EXPECT_TRUE(test::HostExists(Host("C:\\Program Files\\Demo\\Demo 0.9.del")));
  // The demo offers to remove "<ProductName> 0.9" after its licence.
  InstallDemo("Demo", "confirm yes\n");
  EXPECT_FALSE(test::HostExists(Host("C:\\Program Files\\Demo\\Demo 0.9.del")));
  EXPECT_EQ(Kxtool({"reg", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo"})
                .exitCode,
            0);
  EXPECT_EQ(
      Kxtool({"reg", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo 0.9"})
          .exitCode,
      1);

  const ChildResult r = Kxtool({"uninstall", "Demo", "--silent"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Differences(base_, Take()), Kept());
}

TEST_F(Uninstall, KxtoolSaysWhenAProductIsNotRegistered) {
  const ChildResult r = Kxtool({"uninstall", "Nothing"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "kxtool: Nothing is not registered for uninstall (no HKEY_LOCAL_MACHINE\\Software\\"
            "Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nothing)\n");
  EXPECT_EQ(Kxtool({"uninstall"}).exitCode, 2);
  EXPECT_EQ(Kxtool({"uninstall", "A\\B"}).exitCode, 2);
}

TEST_F(Uninstall, TheUninstallerAnswersHelpAndRejectsBadUsage) {
  const std::vector<std::string> env = {"KX_PREFIX=" + PrefixRoot()};
  const ChildResult help = test::RunChild(test::BinPath("riVadivu"), {"--help"}, env);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: riVadivu [/silent] INFPATH"));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"/silent"}}) {
    const ChildResult r = test::RunChild(test::BinPath("riVadivu"), args, env);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "riVadivu: usage: riVadivu [/silent] INFPATH\n");
  }
  // Without /silent it needs an interface to ask through.
  const ChildResult noUi = test::RunChild(test::BinPath("riVadivu"), {"C:\\x.del"},
                                          {"KX_PREFIX=" + PrefixRoot(), "KX_UI=", "KX_ANSWERS="});
  EXPECT_EQ(noUi.exitCode, 2);
  EXPECT_THAT(noUi.err, HasSubstr("riVadivu: no terminal for the console interface"));
  const ChildResult missing =
      test::RunChild(test::BinPath("riVadivu"), {"/silent", "C:\\x.del"}, env);
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_EQ(missing.err,
            "riVadivu: The uninstall information C:\\x.del cannot be read.\n\nNothing was "
            "removed.\n");
}

// --- the uninstaller a setup carries

constexpr const char* kUninstaller =
    "C:\\Program Files\\Common Files\\Ardevo Systems\\riVadivu.exe";
constexpr os::FileVersion kBuiltVersion{KX_VERSION_MAJOR, KX_VERSION_MINOR, KX_VERSION_PATCH, 0};

class CarriedUninstaller : public test::SetupTest {
 protected:
  // A small product that carries the uninstaller; the module's host path.
  std::string Pack(const std::vector<std::string>& extra = {}) {
    WriteHostFile(dir_ / "src/app.txt", "app");
    WriteHostFile(dir_ / "src/tool.kxp",
                  "[Setup]\n"
                  "Options = UseDefaultFolder, RecordUninstall, NoFinalMessage\n"
                  "DefaultFolder = <ProgramFilesDir>\\Tool\n"
                  "UninstallInfoFolder = <ProgramFilesDir>\\Tool\n"
                  "IncludeUninstaller = yes\n"
                  "[Messages]\nProductName = Tool\nWelcomeText =\n"
                  "[Folders]\napp = <ProgramFilesDir>\\Tool, uninstall\n"
                  "[Files]\napp.txt = app\n");
    std::vector<std::string> args = {dir_ / "src/tool.kxp", "-o", dir_ / "tool.exe", "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ChildResult pack = test::RunChild(test::BinPath("kxpack"), args);
    EXPECT_EQ(pack.exitCode, 0) << pack.err;
    return dir_ / "tool.exe";
  }
  std::optional<os::FileVersion> InstalledVersion() { return os::GetFileVersion(kUninstaller); }
  std::vector<std::string> Folder() {
    return test::ListHostFolder(Host("C:\\Program Files\\Common Files\\Ardevo Systems"));
  }
};

TEST_F(CarriedUninstaller, OnLinuxItIsAStandInForTheNativeProgram) {
  const std::string module = Pack();
  const ChildResult list = test::RunChild(test::BinPath("kxtool"), {"list", module});
  EXPECT_THAT(list.out, HasSubstr("   1  <CommonFilesDir>\\Ardevo Systems\n"));
  EXPECT_THAT(list.out, HasSubstr("riVadivu.exe"));

  ASSERT_EQ(RunSetup(module, "progress run\n").exitCode, 0);
  const std::string installed = ReadHostFile(Host(kUninstaller));
  EXPECT_EQ(pe::ProgramStandInName(
                std::span(reinterpret_cast<const uint8_t*>(installed.data()), installed.size())),
            "riVadivu");
  EXPECT_EQ(InstalledVersion(), kBuiltVersion);
  // The uninstaller is shared: not recorded for uninstall.
  const std::string del = ReadHostFile(Host("C:\\Program Files\\Tool\\Tool.del"));
  EXPECT_THAT(del, ::testing::Not(HasSubstr("riVadivu")));
  EXPECT_THAT(del, ::testing::Not(HasSubstr("Ardevo Systems")));
}

TEST_F(CarriedUninstaller, ANewerCopyIsKeptAndAnOlderOneReplaced) {
  const std::string module = Pack();
  const struct {
    std::string there;
    std::optional<os::FileVersion> after;
  } cases[] = {
      {pe::BuildProgramStandIn("riVadivu", {9, 0, 0, 0}, "newer"), os::FileVersion{9, 0, 0, 0}},
      {pe::BuildProgramStandIn("riVadivu", kBuiltVersion, "same"), kBuiltVersion},
      {pe::BuildProgramStandIn("riVadivu", {0, 0, 1, 0}, "older"), kBuiltVersion},
      {"no version resource at all", kBuiltVersion},
  };
  for (const auto& c : cases) {
    WriteHostFile(Host(kUninstaller), c.there);
    ASSERT_EQ(RunSetup(module, "progress run\n").exitCode, 0);
    EXPECT_EQ(InstalledVersion(), c.after);
    // Nothing is left beside it.
    EXPECT_THAT(Folder(), ElementsAre("riVadivu.exe"));
  }
}

TEST_F(CarriedUninstaller, AWindowsSetupCarriesTheUninstallerBesideItsStub) {
  const std::string stub = std::string(KX_TEST_DATA_DIR) + "/pe/resonly.dll";
  std::filesystem::create_directories(dir_ / "win");
  std::filesystem::copy_file(stub, dir_ / "win/kxsetup.exe");
  Pack();  // writes the project
  const ChildResult missing = test::RunChild(
      test::BinPath("kxpack"),
      {dir_ / "src/tool.kxp", "-o", dir_ / "w.exe", "--stub", dir_ / "win/kxsetup.exe"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("IncludeUninstaller needs riVadivu.exe beside the stub (" +
                                     dir_ / "win/riVadivu.exe is missing)"));
  EXPECT_FALSE(test::HostExists(dir_ / "w.exe"));

  WriteHostFile(dir_ / "win/riVadivu.exe", "the Windows uninstaller");
  const std::string module = Pack({"--stub", dir_ / "win/kxsetup.exe"});
  const ChildResult extract =
      test::RunChild(test::BinPath("kxtool"), {"extract", module, "-d", dir_ / "out"});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(ReadHostFile(dir_ / "out/1/riVadivu.exe"), "the Windows uninstaller");
}

}  // namespace
}  // namespace kx

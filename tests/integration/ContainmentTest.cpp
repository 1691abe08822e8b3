// kxsetup end to end against hostile setups: every form of path that once reached the host
// (the host drive, Linux, UNC and device paths, unknown drives, rooted and relative paths),
// given as target folders, setup INF lines, the uninstall folder, component files and a pending
// restart operation, leaves everything outside the prefix as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archive/kxHeader.h"
#include "base/Stream.h"
#include "base/Text.h"
#include "streams/qvFileStgWriter.h"
#include "support/ChildProcess.h"
#include "support/ComponentFixtures.h"
#include "support/SetupRunner.h"

namespace kx {
namespace {

using test::ArchivePlan;
using test::HostExists;
using test::ReadHostFile;
using test::SetupResult;

namespace fs = std::filesystem;

class Containment : public test::SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    test::WriteHostFile(Outside() + "/victim.txt", "keep");
    before_ = Snapshot();
  }

  std::string Outside() const { return dir_ / "outside"; }
  // The forms of a path to name inside the outside folder, none of which may reach it.
  std::vector<std::string> HostileForms(const std::string& name) const {
    std::string backslashed = Outside() + "/" + name;
    for (char& c : backslashed) {
      if (c == '/') c = '\\';
    }
    return {
        "Z:" + Outside() + "/" + name,               // the host drive of earlier versions
        Outside() + "/" + name,                      // Linux
        "\\\\localhost" + backslashed,               // UNC
        "\\\\?\\" + Outside() + "/" + name,          // device
        "\\\\.\\" + Outside() + "/" + name,          //
        "Q:\\..\\" + name,                           // an unknown drive
        backslashed,                                 // rooted: on the current drive, C:
        "..\\..\\..\\..\\..\\..\\outside\\" + name,  // relative: below C:\.
    };
  }

  // Every file below the test folder but the prefix and the runner's own files, with contents.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(dir_.Path());
         it != fs::recursive_directory_iterator(); ++it) {
      const std::string relative = fs::relative(it->path(), dir_.Path()).string();
      if (relative == "prefix" || relative.starts_with("setup") || relative == "answers.txt" ||
          relative == "transcript.jsonl") {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      files[relative] = it->is_directory() ? "<folder>" : ReadHostFile(it->path().string());
    }
    return files;
  }

  void ExpectNothingOutsideChanged() {
    EXPECT_EQ(Snapshot(), before_);
    // No drive appeared for the unknown letter.
    for (const std::string& name : test::ListHostFolder(PrefixRoot())) {
      EXPECT_TRUE(!name.starts_with("drive_") || name == "drive_c") << name;
    }
  }

  test::ChildResult Kxtool(const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"KX_PREFIX=" + PrefixRoot()};
    all.insert(all.end(), env.begin(), env.end());
    return test::RunChild(test::BinPath("kxtool"), args, all);
  }

  std::map<std::string, std::string> before_;
};

TEST_F(Containment, TargetFoldersStayInThePrefix) {
  const std::vector<std::string> forms = HostileForms("folder");
  ArchivePlan plan;
  plan.options = Option::NoFinalMessage;
  plan.messages[3] = "";
  std::string answers = "progress run\n";
  for (size_t i = 0; i < forms.size(); ++i) {
    plan.files.push_back({"f" + std::to_string(i) + ".txt", "data", true, static_cast<int>(i)});
  }
  plan.settings = [forms](TKXHeaderSL& h) {
    for (const std::string& form : forms)
      h.Folders.Add(form);
  };
  // Each fails like a missing drive (a target folder is created only on a drive letter path).
  for (size_t i = 0; i < forms.size(); ++i)
    answers += "box ignore\n";
  const SetupResult r = RunSetup(MakeModule(plan), answers);
  EXPECT_EQ(r.Kinds(), "box box box box box box box box progress") << r.err;
  ExpectNothingOutsideChanged();
}

TEST_F(Containment, SetupInfLinesAndPendingOperationsStayInThePrefix) {
  const std::vector<std::string> forms = HostileForms("victim.txt");
  std::string inf = "[File Attributes]\r\n";
  for (const std::string& form : forms)
    inf += form + "=rhs\r\n";
  inf += "[Delete Files]\r\n";
  for (const std::string& form : forms)
    inf += form + "=1\r\n";
  // A restart operation that deletes the victim, written as binary data.
  std::string pending;
  for (const std::string& form : {"\\??\\" + Outside() + "/victim.txt", "\\??\\" + forms[0]}) {
    pending += form + std::string(1, '\0') + std::string(1, '\0');
  }
  pending += '\0';
  std::string hex;
  for (unsigned char c : pending)
    hex += (hex.empty() ? "" : ",") + Format("%02x", c);
  inf +=
      "[HKEY_LOCAL_MACHINE]\r\nSystem\\CurrentControlSet\\Control\\Session "
      "Manager:PendingFileRenameOperations=HEX:" +
      hex + "\r\n";

  ArchivePlan plan;
  plan.options = Option::NoFinalMessage;
  plan.messages[3] = "";
  plan.files = {{"setup.inf", inf, true, 0}};
  plan.settings = [](TKXHeaderSL& h) {
    h.Folders = {"C:\\App"};
    h.SetupInfIndex = 0;
  };
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\n");
  EXPECT_EQ(r.Kinds(), "progress") << r.err;
  ExpectNothingOutsideChanged();

  // A restart carries out nothing outside the prefix, even with the host visible as Z:.
  const test::ChildResult reboot = Kxtool({"reboot"}, {"KX_HOST_DRIVE=Z"});
  EXPECT_EQ(reboot.exitCode, 1) << reboot.out << reboot.err;
  EXPECT_NE(reboot.err.find("cannot delete " + Outside() +
                            "/victim.txt: not a path inside the prefix: not carried out"),
            std::string::npos)
      << reboot.err;
  ExpectNothingOutsideChanged();
  EXPECT_EQ(ReadHostFile(Outside() + "/victim.txt"), "keep");
}

TEST_F(Containment, TheUninstallFileStaysInThePrefix) {
  for (const std::string& form : HostileForms("uninstall")) {
    SCOPED_TRACE(form);
    ArchivePlan plan;
    plan.options = Option::NoFinalMessage | Option::RecordUninstall;
    plan.messages[3] = "";  // no files: the progress dialog closes at once
    plan.settings = [form](TKXHeaderSL& h) {
      h.Folders = {"C:\\App"};
      h.UninstallFolderMask = 1;
      h.UninstallInfoFolder = form;
    };
    RunSetup(MakeModule(plan), "progress run\n");
    ExpectNothingOutsideChanged();
  }
}

TEST_F(Containment, ComponentFilesStayInThePrefix) {
  test::WriteHostFile(Host("C:\\Dist\\c.stg"), test::BuildStorage({{"c.dll", "component"}}));
  const std::vector<std::string> forms = HostileForms("c.dll");
  std::string manifest =
      "[C]\r\nLocalAddress=C:\\Dist\\c.stg\r\nFileCount=" + std::to_string(forms.size()) + "\r\n";
  std::string answers = "progress run\n";
  for (size_t i = 0; i < forms.size(); ++i) {
    manifest += "File" + std::to_string(i + 1) + "=" + forms[i] + ",0.0.0.0\r\n";
  }
  for (size_t i = 0; i < forms.size(); ++i)
    answers += "box ignore\n";
  ArchivePlan plan;
  plan.options = Option::NoFinalMessage;
  plan.messages[3] = "";
  plan.settings = [manifest](TKXHeaderSL& h) {
    h.ComponentNames.Add("C");
    h.ComponentManifest.SetText(manifest);
  };
  const SetupResult r = RunSetup(MakeModule(plan), answers);
  EXPECT_EQ(r.Kinds(), "progress box box box box box box box box") << r.err;
  ExpectNothingOutsideChanged();
}

TEST_F(Containment, AComponentBesideTheSetupIsReadWithoutChangingIt) {
  // An auto-compacting storage with a deleted entry in the setup's own folder (<ThisDir>): read
  // from its read-only drive, never rewritten.
  TMemoryStream storage;
  {
    TStgWriteOptions options;
    options.flags = stg::kPacked | stg::kAutoCompact;
    TqvFileStgWriter writer(storage, options);
    TMemoryStream gone("old"), kept("component");
    TStgFileInfo deleted;
    deleted.attributes = stg::kAttrFile | stg::kAttrDeleted;
    writer.Add("old.dll", gone, deleted);
    writer.Add("c.dll", kept);
    writer.Finish();
  }
  test::WriteHostFile(dir_ / "components/c.stg", storage.Bytes());
  before_ = Snapshot();
  ArchivePlan plan;
  plan.options = Option::NoFinalMessage;
  plan.messages[3] = "";
  plan.settings = [](TKXHeaderSL& h) {
    h.ComponentNames.Add("C");
    h.ComponentManifest.SetText(
        "[C]\r\nLocalAddress=<ThisDir>\\components\\c.stg\r\nFileCount=1\r\n"
        "File1=C:\\Shared\\c.dll\r\n");
  };
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\n");
  EXPECT_EQ(r.Kinds(), "progress") << r.err;
  EXPECT_EQ(ReadHostFile(Host("C:\\Shared\\c.dll")), "component");
  ExpectNothingOutsideChanged();
  EXPECT_EQ(ReadHostFile(dir_ / "components/c.stg"), storage.Bytes());
}

}  // namespace
}  // namespace kx

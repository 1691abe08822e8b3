// The fixture of the manager and download tests: a fresh prefix with the fake Internet library,
// a manager of its own, a manifest written from text, and what the dialogs showed.
#pragma once

#include <string>
#include <vector>

#include "FakeWinInet.h"
#include "compsetup/CompSetup.h"
#include "support/ComponentFixtures.h"
#include "support/ScriptedUi.h"
#include "support/SetupRunner.h"
#include "support/TestSupport.h"

namespace kx::test {

class ComponentTest : public PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    fakeinet::Install();
    manager.ProductName = "Test";
    manager.TempReplacements = &temporaries;
    manager.LockedTargets = &finals;
    manager.OnFileDownloaded = [this](const std::string& path) { downloaded.push_back(path); };
  }

  // Writes the manifest and loads the sections into the manager.
  void Load(const std::string& text, const TStringList& sections) {
    WriteHostFile(Host("C:\\manifest.ini"), text);
    manager.LoadManifest("C:\\manifest.ini", sections);
  }
  // A manifest section of one component that installs file (a version 0.0.0.0 makes it needed
  // on every run) from its storage file at url.
  static std::string Section(const std::string& name, const std::string& file,
                             const std::string& url, int32_t webSize,
                             const std::string& extra = "") {
    return "[" + name + "]\r\nWebAddress=" + url + "\r\nWebSize=" + std::to_string(webSize) +
           "\r\nFileCount=1\r\nFile1=" + file + "\r\n" + extra;
  }

  static std::vector<ShownDialog> Shown(const ScriptedUi& ui) {
    std::vector<ShownDialog> shown;
    for (const std::string& line : ui.Transcript()) {
      ShownDialog d;
      d.line = line;
      d.kind = d.Field("kind");
      d.caption = d.Field("caption");
      d.text = d.Field("text");
      d.answer = d.Field("answer");
      shown.push_back(d);
    }
    return shown;
  }
  static std::string Kinds(const std::vector<ShownDialog>& shown) {
    std::string kinds;
    for (const ShownDialog& d : shown)
      kinds += (kinds.empty() ? "" : " ") + d.kind;
    return kinds;
  }
  std::string File(const std::string& path) { return ReadHostFile(Host(path)); }
  bool Exists(const std::string& path) { return HostExists(Host(path)); }

  TStringList temporaries, finals;
  std::vector<std::string> downloaded;
  TCompSetupManager manager;
};

}  // namespace kx::test

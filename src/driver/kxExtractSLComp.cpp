// The component stage of the setup.
#include "driver/kxExtractSLComp.h"

#include "base/StringList.h"
#include "base/Text.h"
#include "compsetup/CompSetup.h"
#include "platform/Files.h"
#include "streams/TempFile.h"
#include "system/Paths.h"

namespace kx {

namespace {

// The manifest lines in a temporary file that lives as long as this object.
class ManifestFile {
 public:
  explicit ManifestFile(const TStringList& lines) : file_(GetTempFolder(), ".tmp") {
    file_.Stream().WriteString(lines.Text());
    file_.Close();
  }
  const std::string& Path() const { return file_.Path(); }

 private:
  TTempFile file_;
};

// Why the component stage failed, with the components still missing.
std::string ComponentFailure(TCompSetupManager& manager) {
  std::string missing;
  for (const auto& component : manager.Components) {
    if (component->Needed) missing += (missing.empty() ? "" : ", ") + component->Name;
  }
  const char* what = "the component setup was cancelled";
  if (manager.ResultCode == CompResult::LocalFailed) {
    what = "a component's storage file could not be installed";
  } else if (manager.ResultCode == CompResult::DownloadFailed) {
    what = "the download of the components failed";
  }
  return missing.empty() ? std::string(what) : Format("%s (missing: %s)", what, missing.c_str());
}

}  // namespace

TKXExtractorSLComp::TKXExtractorSLComp(TCompSetupManager* manager)
    : manager_(manager != nullptr ? *manager : CompSetupManager()) {}

bool TKXExtractorSLComp::SetupComponents() {
  const TKXHeaderSL& header = HeaderSL();
  if (header.ComponentNames.Empty()) return true;
  TCompSetupManager& manager = manager_;
  manager.TempReplacements = &LockedTempNames;
  manager.LockedTargets = &LockedTargets;
  manager.ProductName = Message(1);
  manager.OnFileDownloaded = [this](const std::string& path) { TempFiles.Add(path); };
  // The manager keeps nothing of this setup once the stage is over.
  struct Detach {
    TCompSetupManager& manager;
    ~Detach() {
      manager.TempReplacements = nullptr;
      manager.LockedTargets = nullptr;
      manager.OnFileDownloaded = nullptr;
    }
  } detach{manager};
  // An error inside the manager (a version text that is no number, a download page that cannot
  // be written) ends the run here, silently, like every other exception of a setup.
  bool loaded = false;
  {
    const ManifestFile manifest(header.ComponentManifest);
    loaded = manager.LoadManifest(manifest.Path(), header.ComponentNames);
  }
  if (!loaded) return Stop("the component manifest cannot be read");
  manager.Execute();
  return manager.ResultCode == CompResult::Ok || Stop(ComponentFailure(manager));
}

}  // namespace kx

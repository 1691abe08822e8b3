// The component stage of the setup.
#include "driver/kxExtractSLComp.h"

#include "base/KxError.h"
#include "compsetup/CompSetup.h"
#include "dialogs/Ui.h"
#include "platform/Files.h"
#include "platform/Windows.h"
#include "system/qvUtils.h"

namespace kx {

namespace {

constexpr const char* kComponentSetupFailed =
    "Setup could not install the required components:\r\n";

// The manifest lines in a temporary file that lives as long as this object.
class ManifestFile {
 public:
  explicit ManifestFile(const TStringList& lines) : path_(MakeTempName(GetTempFolder())) {
    lines.SaveToFile(path_);
  }
  ~ManifestFile() { os::DeleteFile(path_); }
  ManifestFile(const ManifestFile&) = delete;
  ManifestFile& operator=(const ManifestFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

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
  try {
    bool loaded = false;
    {
      const ManifestFile manifest(header.ComponentManifest);
      loaded = manager.LoadManifest(manifest.Path(), header.ComponentNames);
    }
    if (!loaded) return false;
    manager.Execute();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    // Ends the component setup like any other failure; the reason is shown, not lost.
    // The error's text is shown as it is (a path in it may hold "\n").
    os::MessageBeep(Mb::IconError);
    Ui().MessageBox(kComponentSetupFailed + std::string(e.what()), kErrorCaption,
                    Mb::IconError | Mb::TaskModal | Mb::SetForeground);
    return false;
  }
  return manager.ResultCode == 0;
}

}  // namespace kx

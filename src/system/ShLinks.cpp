// Shell links: resolving the special folder, creating the link's subfolders and setting up and
// saving the link object.
#include "system/ShLinks.h"

#include <memory>
#include <optional>

#include "base/StringList.h"
#include "platform/Folders.h"
#include "platform/ShellLink.h"
#include "system/Paths.h"

namespace kx {

namespace {

// The link object saves to a path of at most MAX_PATH - 1 characters; a longer one would be cut
// and the link saved under another name.
constexpr size_t kMaxLinkPath = 259;

}  // namespace

bool CreateShellLink(const std::string& name, int csidl, TStringList* created,
                     std::string& linkPath, const TShellLinkInfo& info) {
  linkPath.clear();
  // "..\x" or "C:\x" would put the link outside its special folder.
  if (!StaysInside(name)) return false;
  const std::optional<std::string> folder = os::GetSpecialFolder(csidl);
  if (!folder || folder->empty()) return false;

  const std::string path = *folder + "\\" + name;
  ForceDirectories(ExtractFilePath(path), created);
  if (path.size() > kMaxLinkPath) return false;

  std::unique_ptr<os::ShellLink> link = os::ShellLink::Create();
  if (!link) return false;
  if (!link->SetArguments(info.Arguments) || !link->SetDescription(info.Description) ||
      !link->SetIconLocation(info.IconPath, info.IconIndex) || !link->SetPath(info.TargetPath) ||
      !link->SetWorkingDirectory(info.WorkingDirectory) || !link->SetHotkey(info.HotKey)) {
    return false;
  }
  // A link that could not be written is a failure, not a link to record for the uninstaller.
  if (!link->Save(path)) return false;
  linkPath = path;
  return true;
}

}  // namespace kx

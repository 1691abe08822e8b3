// MoveFileEx inside the prefix: an immediate rename that replaces the target only when asked,
// or a rename/deletion recorded in PendingFileRenameOperations for the next restart (applied by
// "kxtool reboot").
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "base/RestartOps.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/posix/HostFiles.h"
#include "platform/posix/NameCache.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/ProfileCache.h"
#include "platform/posix/RegistryStore.h"

namespace kx::os {

namespace {

bool IsDrivePath(const std::string& path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

// The full Windows path Windows records: relative paths are made absolute. A path that does not
// map stays as given; "kxtool reboot" reports it.
std::string FullPath(const std::string& path) {
  if (IsDrivePath(path)) return path;
  if (const std::optional<std::string> host = posix::MapPath(path)) {
    if (std::optional<std::string> full = posix::ToWindowsPath(*host)) return *full;
  }
  return path;
}

bool DelayedMove(const std::string& from, const std::string& to, uint32_t flags) {
  if (from.empty()) return false;
  PendingOperation op;
  op.source = FullPath(from);
  if (!to.empty()) {
    op.target = FullPath(to);
    op.replace = (flags & MoveFlags::ReplaceExisting) != 0;
  }
  return posix::UpdateRegistryValue(
      RootKey::LocalMachine, kSessionManagerKey, kPendingRenamesValue,
      [&](const std::optional<RegValue>& old) -> std::optional<RegValue> {
        return RegValue{RegType::MultiSz, AppendPendingRename(old ? old->data : std::string(), op)};
      });
}

}  // namespace

bool MoveFileEx(const std::string& from, const std::string& to, uint32_t flags) {
  if (flags & MoveFlags::DelayUntilReboot) return DelayedMove(from, to, flags);
  if (to.empty()) return false;  // only a delayed move can delete
  const std::optional<std::string> mappedFrom = posix::MapPath(from, posix::Access::Write);
  const std::optional<std::string> mappedTo = posix::MapPath(to, posix::Access::Write);
  if (!mappedFrom || !mappedTo) return false;
  const std::string& hostFrom = *mappedFrom;
  const std::string& hostTo = *mappedTo;
  struct stat st;
  if (!(flags & MoveFlags::ReplaceExisting) || lstat(hostTo.c_str(), &st) != 0) {
    return MoveFile(from, to);
  }
  // Replacing: the target must be a file that could be opened for writing (not read-only, not
  // in use), the source must exist and not be in use.
  if (!posix::HostFileWritable(hostTo)) return false;
  if (lstat(hostFrom.c_str(), &st) != 0 || posix::InUseByOther(hostFrom)) return false;
  if (std::rename(hostFrom.c_str(), hostTo.c_str()) != 0) return false;
  posix::NoteRenamed(hostFrom, hostTo);
  posix::ForgetParsedProfile(hostFrom);
  posix::ForgetParsedProfile(hostTo);
  return true;
}

}  // namespace kx::os

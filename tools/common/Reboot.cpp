// Applies a prefix's pending restart operations.
#include "common/Reboot.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "base/KxError.h"
#include "base/RestartOps.h"
#include "base/StringList.h"
#include "base/Text.h"
#include "common/Cli.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Host.h"
#include "platform/Registry.h"
#include "streams/FileStream.h"

namespace kx::tools {

namespace {

std::string WininitPath() {
  return os::GetWindowsDirectory() + "\\" + kWininitName;
}

std::string Apply(const PendingOperation& op) {
  // A restart of the prefix touches the prefix alone, whatever a setup wrote into the list.
  if (!os::OnPrefixDrive(op.source) || (!op.target.empty() && !os::OnPrefixDrive(op.target))) {
    return "not a path inside the prefix: not carried out";
  }
  const uint32_t attributes = os::GetFileAttributes(op.source);
  if (attributes == os::FileAttr::Invalid) return "the file does not exist";
  bool ok = false;
  if (op.target.empty()) {
    ok = (attributes & os::FileAttr::Directory) ? os::RemoveDirectory(op.source)
                                                : os::DeleteFile(op.source);
  } else if (op.replace) {
    ok = os::MoveFileEx(op.source, op.target, os::MoveFlags::ReplaceExisting);
  } else {
    ok = os::MoveFile(op.source, op.target);
  }
  if (ok) return {};
  if (!op.target.empty() && !op.replace &&
      os::GetFileAttributes(op.target) != os::FileAttr::Invalid) {
    return "the target exists";
  }
  return "the file is read-only, in use or not accessible";
}

using Report = std::function<void(const OperationResult&)>;

void ApplyAll(const std::vector<PendingOperation>& ops, std::vector<OperationResult>& results,
              const Report& report) {
  for (const PendingOperation& op : ops) {
    results.push_back({op, Apply(op)});
    if (report) report(results.back());
  }
}

// The registry's list: applied, then removed as far as it was read.
void ApplyRegistryList(std::vector<OperationResult>& results, const Report& report) {
  std::string seen;
  if (const auto key =
          os::RegKey::Open(os::RootKey::LocalMachine, kSessionManagerKey, os::RegAccess::Read)) {
    if (const auto value = key->Query(kPendingRenamesValue)) seen = value->data;
  }
  // Absent, or holding nothing but its terminator: nothing to apply and nothing to remove.
  if (seen.size() <= 1 && seen.find_first_not_of('\0') == std::string::npos) return;
  ApplyAll(ParsePendingRenames(seen), results, report);
  const bool removed = os::UpdateRegistryValue(
      os::RootKey::LocalMachine, kSessionManagerKey, kPendingRenamesValue,
      [&](const std::optional<os::RegValue>& now) -> std::optional<os::RegValue> {
        if (!now) return std::nullopt;
        const std::string rest = PendingAfterApplying(now->data, seen);
        if (rest.empty()) return std::nullopt;
        return os::RegValue{now->type, rest};
      });
  if (!removed) throw Exception(Format("Cannot remove %s from the registry", kPendingRenamesValue));
}

void ApplyWininit(std::vector<OperationResult>& results, const Report& report) {
  const std::string path = WininitPath();
  if (!os::FileExists(path)) return;
  TStringList file;
  LoadFromFile(file, path);
  const std::vector<PendingOperation> ops = ParseWininitRenames(file.Lines());
  ApplyAll(ops, results, report);

  // Drop the "[rename]" sections; the file goes when nothing but blank lines is left.
  const std::optional<std::vector<std::string>> kept = WithoutWininitRenames(file.Lines());
  if (!kept) return;
  const bool empty =
      std::all_of(kept->begin(), kept->end(), [](const std::string& l) { return Trim(l).empty(); });
  const std::string host = os::ToHostPath(path);
  if (empty) {
    if (std::remove(host.c_str()) != 0)
      throw Exception(Format("Cannot delete file %s", path.c_str()));
    return;
  }
  TStringList rest;
  rest.Lines() = *kept;
  AtomicOutputFile out(host);
  {
    std::ofstream file(out.TempPath(), std::ios::binary | std::ios::trunc);
    file << rest.Text();
    if (!file.flush()) throw Exception(Format("Cannot create file %s", path.c_str()));
  }
  out.Commit();
}

}  // namespace

std::string DescribeOperation(const PendingOperation& op) {
  if (op.target.empty()) return "delete " + op.source;
  return (op.replace ? "replace " : "rename ") + op.source + " -> " + op.target;
}

std::vector<OperationResult> ApplyPendingOperations(const Report& report) {
  std::vector<OperationResult> results;
  ApplyRegistryList(results, report);
  ApplyWininit(results, report);
  return results;
}

}  // namespace kx::tools

// Applies a prefix's pending restart operations.
#include "common/Reboot.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "base/KxError.h"
#include "base/StringList.h"
#include "base/Text.h"
#include "common/Cli.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/RegistryStore.h"

namespace kx::tools {

namespace {

constexpr const char* kSessionManagerKey = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingValue = "PendingFileRenameOperations";
constexpr const char* kWininitFile = "WININIT.INI";

std::string WithoutNtPrefix(const std::string& path) {
  return path.rfind("\\??\\", 0) == 0 ? path.substr(4) : path;
}

// The value's strings up to its final list terminator, each with its zero byte; pairs are
// taken by position, so an empty string (a deletion) does not end the list.
std::string ListBody(const std::string& data) {
  size_t end = data.size();
  if (end > 0 && data[end - 1] == '\0') --end;  // the list terminator
  std::string body = data.substr(0, end);
  if (!body.empty() && body.back() != '\0') body.push_back('\0');
  return body;
}

std::vector<std::string> SplitStrings(const std::string& body) {
  std::vector<std::string> strings;
  size_t start = 0;
  while (start < body.size()) {
    const size_t zero = body.find('\0', start);
    strings.push_back(body.substr(start, zero - start));
    start = zero + 1;
  }
  return strings;
}

bool IsRenameHeader(const std::string& line) {
  return SameText(Trim(line), "[rename]");
}

bool IsSectionHeader(const std::string& line) {
  const std::string trimmed = TrimLeft(line);
  return !trimmed.empty() && trimmed.front() == '[';
}

std::string WininitPath() {
  return std::string(os::posix::kWindowsDir) + "\\" + kWininitFile;
}

std::string Apply(const PendingOperation& op) {
  // A restart of the prefix touches the prefix alone, whatever a setup wrote into the list.
  if (!os::posix::OnPrefixDrive(op.source) ||
      (!op.target.empty() && !os::posix::OnPrefixDrive(op.target))) {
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
    if (const auto value = key->Query(kPendingValue)) seen = value->data;
  }
  if (ListBody(seen).empty()) return;
  ApplyAll(ParsePendingRenames(seen), results, report);
  const bool removed = os::posix::UpdateRegistryValue(
      os::RootKey::LocalMachine, kSessionManagerKey, kPendingValue,
      [&](const std::optional<os::RegValue>& now) -> std::optional<os::RegValue> {
        if (!now) return std::nullopt;
        const std::string rest = PendingAfterApplying(now->data, seen);
        if (rest.empty()) return std::nullopt;
        return os::RegValue{now->type, rest};
      });
  if (!removed) throw Exception(Format("Cannot remove %s from the registry", kPendingValue));
}

void ApplyWininit(std::vector<OperationResult>& results, const Report& report) {
  const std::string path = WininitPath();
  if (!os::FileExists(path)) return;
  TStringList file;
  file.LoadFromFile(path);
  const std::vector<PendingOperation> ops = ParseWininitRenames(file.Lines());
  ApplyAll(ops, results, report);

  // Drop the "[rename]" sections; the file goes when nothing but blank lines is left.
  std::vector<std::string> kept;
  bool inRename = false;
  bool anyRename = false;
  for (const std::string& line : file.Lines()) {
    if (IsSectionHeader(line)) inRename = IsRenameHeader(line);
    anyRename = anyRename || inRename;
    if (!inRename) kept.push_back(line);
  }
  if (!anyRename) return;
  const bool empty =
      std::all_of(kept.begin(), kept.end(), [](const std::string& l) { return Trim(l).empty(); });
  const std::string host = os::posix::ToHostPath(path);
  if (empty) {
    if (std::remove(host.c_str()) != 0)
      throw Exception(Format("Cannot delete file %s", path.c_str()));
    return;
  }
  TStringList rest;
  rest.Lines() = kept;
  AtomicOutputFile out(host);
  {
    std::ofstream file(out.TempPath(), std::ios::binary | std::ios::trunc);
    file << rest.Text();
    if (!file.flush()) throw Exception(Format("Cannot create file %s", path.c_str()));
  }
  out.Commit();
}

}  // namespace

std::vector<PendingOperation> ParsePendingRenames(const std::string& data) {
  const std::vector<std::string> strings = SplitStrings(ListBody(data));
  std::vector<PendingOperation> ops;
  for (size_t i = 0; i < strings.size(); i += 2) {
    if (strings[i].empty()) continue;  // no source: nothing to do
    PendingOperation op;
    op.source = WithoutNtPrefix(strings[i]);
    std::string target = i + 1 < strings.size() ? strings[i + 1] : std::string();
    if (!target.empty() && target.front() == '!') {
      op.replace = true;
      target.erase(0, 1);
    }
    op.target = WithoutNtPrefix(target);
    ops.push_back(op);
  }
  return ops;
}

std::vector<PendingOperation> ParseWininitRenames(const std::vector<std::string>& lines) {
  std::vector<PendingOperation> ops;
  bool inRename = false;
  for (const std::string& line : lines) {
    if (IsSectionHeader(line)) {
      inRename = IsRenameHeader(line);
      continue;
    }
    const std::string trimmed = Trim(line);
    if (!inRename || trimmed.empty() || trimmed.front() == ';') continue;
    const size_t eq = trimmed.find('=');
    if (eq == std::string::npos) continue;
    const std::string target = Trim(trimmed.substr(0, eq));
    const std::string source = Trim(trimmed.substr(eq + 1));
    if (source.empty()) continue;
    PendingOperation op;
    op.source = source;
    if (!SameText(target, "NUL")) {
      op.target = target;
      op.replace = true;
    }
    ops.push_back(op);
  }
  return ops;
}

std::string PendingAfterApplying(const std::string& current, const std::string& applied) {
  const std::string body = ListBody(current);
  const std::string done = ListBody(applied);
  if (body.compare(0, done.size(), done) != 0) return current;  // rewritten meanwhile: keep
  if (body.size() == done.size()) return {};
  return body.substr(done.size()) + '\0';
}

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

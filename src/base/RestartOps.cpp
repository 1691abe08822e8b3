// Reading and writing the restart operations of PendingFileRenameOperations and WININIT.INI.
#include "base/RestartOps.h"

#include <algorithm>

#include "base/Text.h"

namespace kx {

namespace {

// The prefix written before every path and taken off when reading; it is four characters long,
// which WithoutNtPrefix relies on with substr(4).
constexpr const char* kNtPrefix = "\\??\\";
// Compared without regard to case: AddWininitRenames matches whole untrimmed lines against it,
// IsRenameHeader matches trimmed ones.
constexpr const char* kRenameHeader = "[rename]";

// The strings of a REG_MULTI_SZ without its final list terminator, each followed by its zero.
// Empty strings stand for deletions here, so the list is taken by length, not up to the first
// empty string.
std::string ListBody(const std::string& data) {
  // Also covers empty data, so the back() calls below never see an empty string.
  if (std::all_of(data.begin(), data.end(), [](char c) { return c == '\0'; })) return {};
  // An unterminated list such as "a\0b" gets one zero, so every string ends with its own.
  if (data.back() != '\0') return data + '\0';
  // Drops one trailing zero. For "a\0b\0\0" the body "a\0b\0" still ends in a zero and is
  // returned. For "a\0b\0" the body "a\0b" does not, so data was already the body and is returned
  // as it is.
  const std::string body = data.substr(0, data.size() - 1);
  return body.back() == '\0' ? body : data;
}

// Expects a body whose last byte is a zero, as ListBody returns; without one, find gives npos and
// the loop would not end.
std::vector<std::string> SplitStrings(const std::string& body) {
  std::vector<std::string> strings;
  size_t start = 0;
  while (start < body.size()) {
    const size_t zero = body.find('\0', start);
    // Consecutive zeros give empty strings, which keep the source/target pairing by position.
    strings.push_back(body.substr(start, zero - start));
    start = zero + 1;
  }
  return strings;
}

std::string WithoutNtPrefix(const std::string& path) {
  return path.rfind(kNtPrefix, 0) == 0 ? path.substr(4) : path;
}

bool IsRenameHeader(const std::string& line) {
  return SameText(Trim(line), kRenameHeader);
}

bool IsSectionHeader(const std::string& line) {
  const std::string trimmed = TrimLeft(line);
  return !trimmed.empty() && trimmed.front() == '[';
}

}  // namespace

std::string AppendPendingRename(const std::string& old, const PendingOperation& op) {
  // Source and target each get the prefix; a deletion writes an empty target string.
  std::string record = kNtPrefix + op.source;
  record.push_back('\0');
  if (!op.target.empty()) {
    // "!" goes before the prefix, matching ParsePendingRenames, which strips "!" first and then
    // the prefix.
    if (op.replace) record += "!";
    record += kNtPrefix + op.target;
  }
  record.push_back('\0');
  return ListBody(old) + record + '\0';
}

std::vector<PendingOperation> ParsePendingRenames(const std::string& data) {
  const std::vector<std::string> strings = SplitStrings(ListBody(data));
  std::vector<PendingOperation> ops;
  // Strings are taken two at a time; an odd count leaves a last source whose target is taken as
  // empty, that is, a deletion.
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

std::string PendingAfterApplying(const std::string& current, const std::string& applied) {
  const std::string body = ListBody(current);
  const std::string done = ListBody(applied);
  // The applied body must be a byte-for-byte prefix of the current body. Otherwise the list no
  // longer starts with what was carried out, and current is returned untouched.
  if (body.compare(0, done.size(), done) != 0) return current;  // rewritten meanwhile: keep
  if (body.size() == done.size()) return {};
  // For example, applied "A\0\0" and current "A\0B\0\0" give bodies "A\0" and "A\0B\0", leaving
  // "B\0" plus the list terminator.
  return body.substr(done.size()) + '\0';
}

std::vector<PendingOperation> ParseWininitRenames(const std::vector<std::string>& lines) {
  std::vector<PendingOperation> ops;
  bool inRename = false;
  for (const std::string& line : lines) {
    // Any line starting with "[" after leading blanks ends the current section. Only a "[rename]"
    // header opens one, so several such sections all count.
    if (IsSectionHeader(line)) {
      inRename = IsRenameHeader(line);
      continue;
    }
    const std::string trimmed = Trim(line);
    if (!inRename || trimmed.empty() || trimmed.front() == ';') continue;
    const size_t eq = trimmed.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first "=", so a source may itself contain "=".
    const std::string target = Trim(trimmed.substr(0, eq));
    const std::string source = Trim(trimmed.substr(eq + 1));
    if (source.empty()) continue;
    PendingOperation op;
    op.source = source;
    // "NUL" in any case marks a deletion; every other target is a replacement.
    if (!SameText(target, "NUL")) {
      op.target = target;
      op.replace = true;
    }
    ops.push_back(op);
  }
  return ops;
}

void AddWininitRenames(std::vector<std::string>& lines, const std::vector<PendingOperation>& ops) {
  auto header = std::find_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return SameText(line, kRenameHeader); });
  // A missing header is added at the top, so the new entries land in a section that starts the
  // file.
  if (header == lines.end()) header = lines.insert(lines.begin(), kRenameHeader);
  const size_t insertAt = static_cast<size_t>(header - lines.begin()) + 1;
  for (const PendingOperation& op : ops) {
    const std::string target = op.target.empty() ? "NUL" : op.target;
    // insertAt stays fixed, so each line goes above the one inserted before it: ops A then B give
    // "[rename]", B, A.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), target + "=" + op.source);
  }
}

std::optional<std::vector<std::string>> WithoutWininitRenames(
    const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  bool inRename = false;
  bool anyRename = false;
  for (const std::string& line : lines) {
    // The header line itself is dropped too, since inRename is already true for it.
    if (IsSectionHeader(line)) inRename = IsRenameHeader(line);
    anyRename = anyRename || inRename;
    if (!inRename) kept.push_back(line);
  }
  // nullopt tells callers the lines held no "[rename]" section at all.
  if (!anyRename) return std::nullopt;
  return kept;
}

}  // namespace kx

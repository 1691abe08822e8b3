// The two lists of file operations a restart of Windows carries out, each with its reader and
// its writer: the registry value PendingFileRenameOperations and WININIT.INI's "[rename]" lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kx {

// Where the NT family keeps its list: a REG_MULTI_SZ value under HKEY_LOCAL_MACHINE.
constexpr const char* kSessionManagerKey = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingRenamesValue = "PendingFileRenameOperations";
// The Windows 95 family's list, a file in the Windows folder.
constexpr const char* kWininitName = "WININIT.INI";

struct PendingOperation {
  std::string source;
  std::string target;    // empty: the source is deleted
  bool replace = false;  // the target is replaced when it exists
  bool operator==(const PendingOperation&) const = default;
};

// PendingFileRenameOperations: pairs of strings, source then target, each path with "\??\"
// before it; "!" before the target marks a replacement, an empty target a deletion. The pairs
// are taken by position, so an empty string does not end the list; data of nothing but zero
// bytes is an empty list.

// The value's data (old, possibly empty) with op appended and the list terminated again.
std::string AppendPendingRename(const std::string& old, const PendingOperation& op);

// The value's operations in order; "\??\" prefixes are taken off, pairs without a source are
// skipped, a list that lost its terminator still gives its pairs.
std::vector<PendingOperation> ParsePendingRenames(const std::string& data);

// What stays of the value's data (current) once the data read before (applied) was carried
// out: the entries another process appended meanwhile, or all of it when the value was
// rewritten. Empty when nothing stays.
std::string PendingAfterApplying(const std::string& current, const std::string& applied);

// WININIT.INI: every "[rename]" section (any case, blanks around the header ignored) holds lines
// "TARGET=SOURCE" that put SOURCE in place of TARGET and "NUL=SOURCE" that delete SOURCE.

// The entries of every "[rename]" section, top to bottom; a target is always replaced.
std::vector<PendingOperation> ParseWininitRenames(const std::vector<std::string>& lines);

// Inserts one line per operation ("NUL" for a deletion) directly under the first line that is
// exactly "[rename]" (any case), adding that header as the first line when there is none; each
// goes directly under the header, so the new lines end up in reverse order before older ones.
void AddWininitRenames(std::vector<std::string>& lines, const std::vector<PendingOperation>& ops);

// The lines without their "[rename]" sections; nullopt when there is none.
std::optional<std::vector<std::string>> WithoutWininitRenames(
    const std::vector<std::string>& lines);

}  // namespace kx

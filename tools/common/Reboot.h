// What a restart does to a prefix: the renames and deletions recorded in the registry value
// PendingFileRenameOperations, then those of the "[rename]" section of C:\Windows\WININIT.INI.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kx::tools {

struct PendingOperation {
  std::string source;
  std::string target;    // empty: the source is deleted
  bool replace = false;  // the target is replaced when it exists
};

// The pairs of a PendingFileRenameOperations value (REG_MULTI_SZ data): source, then target
// ("!" marks a replacement, an empty string a deletion); "\??\" prefixes are taken off.
std::vector<PendingOperation> ParsePendingRenames(const std::string& data);

// The entries of every "[rename]" section of WININIT.INI lines, top to bottom: "NUL=SOURCE"
// deletes SOURCE, "TARGET=SOURCE" puts SOURCE in place of TARGET.
std::vector<PendingOperation> ParseWininitRenames(const std::vector<std::string>& lines);

// "rename A -> B", "replace A -> B" or "delete A".
std::string DescribeOperation(const PendingOperation& op);

// What stays of the value's data (current) once the data read before (applied) was carried
// out: the entries another process appended meanwhile, or all of it when the value was
// rewritten. Empty when nothing stays.
std::string PendingAfterApplying(const std::string& current, const std::string& applied);

struct OperationResult {
  PendingOperation operation;
  std::string error;  // empty when the operation succeeded
};

// Applies the prefix's pending operations in order and removes what it applied: the value (or
// the part of it that was read, when another process appended meanwhile) and the "[rename]"
// sections (WININIT.INI itself when nothing else is left in it). A failed operation does not
// stop the others. Only paths on the prefix's own drives are touched; an operation that names
// any other place fails (and is removed like the others). Each result goes to report (when given)
// as soon as it is known. Raises Exception when the registry or WININIT.INI cannot be read or
// rewritten.
std::vector<OperationResult> ApplyPendingOperations(
    const std::function<void(const OperationResult&)>& report = {});

}  // namespace kx::tools

// What a restart does to a prefix: the renames and deletions recorded in the registry value
// PendingFileRenameOperations, then those of the "[rename]" section of C:\Windows\WININIT.INI.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/RestartOps.h"

namespace kx::tools {

// "rename A -> B", "replace A -> B" or "delete A".
std::string DescribeOperation(const PendingOperation& op);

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

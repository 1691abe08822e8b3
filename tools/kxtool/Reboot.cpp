// kxtool reboot: applies the prefix's pending restart operations (PendingFileRenameOperations,
// then the "[rename]" section of WININIT.INI), one line per operation.
#include <cstdio>

#include "common/Cli.h"
#include "common/Reboot.h"
#include "platform/Environment.h"

namespace kx::tools {

namespace {

int RunReboot(const std::vector<std::string>& argv) {
  const Args args(argv, {}, {});
  args.ExpectPositional(0, 0, "kxtool reboot");
  os::Initialize();
  int failed = 0;
  ApplyPendingOperations([&failed](const OperationResult& result) {
    // The paths are whatever a setup wrote into the list.
    const std::string what = Printable(DescribeOperation(result.operation));
    if (result.error.empty()) {
      std::printf("%s\n", what.c_str());
      std::fflush(stdout);
    } else {
      std::fprintf(stderr, "kxtool: cannot %s: %s\n", what.c_str(), result.error.c_str());
      ++failed;
    }
  });
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}

const RegisterCommand reboot{
    {"reboot", "reboot", "apply the prefix's pending restart operations",
     "Does what a restart of Windows does to pending file operations of the prefix\n"
     "($KX_PREFIX): first the renames and deletions recorded in the registry value\n"
     "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager\\\n"
     "PendingFileRenameOperations, then the lines of the [rename] section of\n"
     "C:\\Windows\\WININIT.INI (TARGET=SOURCE replaces, NUL=SOURCE deletes), each in order.\n"
     "Prints one line per operation; a failed operation is reported on stderr and the\n"
     "others still run. The applied entries are removed. Exit code 1 when any failed.",
     RunReboot}};

}  // namespace

}  // namespace kx::tools

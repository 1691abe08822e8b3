// kxtool: inspects setups and the prefix on Linux.
#include <cstring>

#include "common/Cli.h"
#include "platform/Host.h"

int main(int argc, char** argv) {
  // list, test and extract work on host files that the user names; every other command works
  // on the prefix alone and takes its paths as strictly as a setup does.
  const char* command = argc > 1 ? argv[1] : "";
  for (const char* hostCommand : {"list", "test", "extract"}) {
    if (std::strcmp(command, hostCommand) == 0) kx::os::AcceptHostPaths(true);
  }
  return kx::tools::RunCommands(
      "kxtool", "Inspects kxsetup setups and the Windows-style prefix ($KX_PREFIX).", argc, argv);
}

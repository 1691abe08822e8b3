// kxtool: inspects setups and the prefix on Linux.
#include "common/Cli.h"

int main(int argc, char** argv) {
  return kx::tools::RunCommands(
      "kxtool", "Inspects kxsetup setups and the Windows-style prefix ($KX_PREFIX).", argc, argv);
}

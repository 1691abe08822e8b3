// stgtool: creates, lists, tests, extracts, deletes from and compacts component storage files.
#include "common/Cli.h"
#include "platform/Host.h"

int main(int argc, char** argv) {
  // Every command works on host files that the user names.
  kx::os::AcceptHostPaths(true);
  return kx::tools::RunCommands("stgtool", "Works on kxsetup component storage files (.stg).", argc,
                                argv);
}

// stgtool: creates, lists, tests, extracts, deletes from and compacts component storage files.
#include "common/Cli.h"

int main(int argc, char** argv) {
  return kx::tools::RunCommands("stgtool", "Works on kxsetup component storage files (.stg).", argc,
                                argv);
}

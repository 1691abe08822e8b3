// Modules named by host paths on Linux (kxsetup's MODULE, the tools' arguments): why one cannot
// be read, in words for the user.
#pragma once

#include <string>

namespace kx::os::posix {

// Why the host file cannot be loaded as a data module (Module::LoadAsData), naming it as given:
// "cannot open PATH: No such file or directory", "PATH is not a Windows module", "PATH is a
// damaged Windows module: Invalid PE image: section 1 (.rsrc) extends past the end of the
// file". Empty when it can be loaded.
std::string ModuleProblem(const std::string& hostPath);

}  // namespace kx::os::posix

// The Windows program's handler for an exception that nothing catches, linked into kxsetup itself.
// The runtime's default prints the exception's demangled type to stderr, which a GUI program
// does not have, and brings the whole C++ name demangler (46 KB) into the program.
#include <cstdlib>

namespace __gnu_cxx {

// Replaces the runtime's own definition: the linker takes this one and leaves the library's out.
[[noreturn]] void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx

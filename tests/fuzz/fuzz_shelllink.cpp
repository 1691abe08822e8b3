// Fuzz target: the .lnk reader must reject any malformed file with an Exception, never crash or
// read out of bounds; whatever it accepts must survive a round trip through the writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/KxError.h"
#include "platform/posix/ShellLinkFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::os::posix;
  try {
    const ShellLinkData link =
        DecodeShellLink(std::string_view(reinterpret_cast<const char*>(data), size));
    // A path without NUL bytes re-encodes to a file that reads back the same.
    if (link.targetPath.find('\0') == std::string::npos) {
      const ShellLinkData again = DecodeShellLink(EncodeShellLink(link));
      if (again.targetPath != link.targetPath || again.arguments != link.arguments ||
          again.description != link.description || again.iconPath != link.iconPath ||
          again.workingDirectory != link.workingDirectory || again.iconIndex != link.iconIndex) {
        __builtin_trap();
      }
    }
  } catch (const kx::Exception&) {
  }
  return 0;
}

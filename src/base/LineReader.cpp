// Reading a line byte by byte.
#include "base/LineReader.h"

namespace kx {

std::optional<std::string> ReadLineBytes(const std::function<ByteRead(char&)>& next) {
  std::string line;
  bool any = false;
  for (;;) {
    char c = 0;
    const ByteRead read = next(c);
    if (read == ByteRead::Interrupted) return std::nullopt;
    if (read == ByteRead::End) {
      if (!any) return std::nullopt;
      break;
    }
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace kx

// The lines of the archive's message table: what each line is for and the text a typical
// archive carries there.
#pragma once

#include <array>

namespace kx {

struct MessageLine {
  const char* name;     // the name kxpack projects use for the line
  const char* typical;  // the text of a typical archive (empty where it is product-specific)
};

// Lines 0 to 21, in order. Line texts mark line breaks with the two characters "\n".
extern const std::array<MessageLine, 22> kMessageLines;

}  // namespace kx

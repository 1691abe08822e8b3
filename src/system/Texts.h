// Texts shown to the user: replacement, line breaks, sizes and durations, list cleanup.
#pragma once

#include <cstdint>
#include <string>

#include "base/StringList.h"

namespace kx {

// Every occurrence of from replaced by to, left to right; inserted text is not searched again.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);
// Every two-character sequence backslash-n becomes CR LF.
std::string ExpandLineBreaks(const std::string& text);

// "None", "%dB", "%dK" (whole kilobytes) or megabytes of 1,024,000 bytes with one decimal and
// the user's separators ("1.5M").
std::string FormatSize(int32_t bytes);
// "%d min %d sec" or "%d hour %d min %d sec".
std::string FormatDuration(int32_t seconds);
// Deletes the empty entries.
void RemoveEmptyLines(TStringList& list);

}  // namespace kx

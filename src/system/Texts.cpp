// Texts shown to the user.
#include "system/Texts.h"

#include "base/Text.h"
#include "platform/Environment.h"

namespace kx {

namespace {

// Digits of value with separator between groups of three.
std::string GroupThousands(int64_t value, const std::string& separator) {
  const std::string digits = std::to_string(value);
  std::string result;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) result += separator;
    result += digits[i];
  }
  return result;
}

}  // namespace

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::string result;
  size_t start = 0;
  for (size_t found = text.find(from); found != std::string::npos; found = text.find(from, start)) {
    result.append(text, start, found - start);
    result += to;
    start = found + from.size();
  }
  result.append(text, start, std::string::npos);
  return result;
}

std::string ExpandLineBreaks(const std::string& text) {
  return ReplaceAll(text, "\\n", "\r\n");
}

std::string FormatSize(int32_t bytes) {
  if (bytes == 0) return "None";
  if (bytes < 1024) return Format("%dB", bytes);
  if (bytes < 1024000) return Format("%dK", bytes / 1024);
  // Megabytes of 1,024,000 bytes with one decimal, rounded half away from zero; exact integer
  // arithmetic so that no binary fraction decides the last digit.
  const int64_t tenths = (static_cast<int64_t>(bytes) * 10 + 512000) / 1024000;
  const os::NumberSeparators separators = os::GetNumberSeparators();
  return GroupThousands(tenths / 10, separators.thousands) + separators.decimal +
         std::to_string(tenths % 10) + "M";
}

std::string FormatDuration(int32_t seconds) {
  const int32_t hours = seconds / 3600;
  const int32_t minutes = seconds / 60 - 60 * hours;
  const int32_t rest = seconds % 3600 - 60 * minutes;
  if (hours <= 0) return Format("%d min %d sec", minutes, rest);
  return Format("%d hour %d min %d sec", hours, minutes, rest);
}

void RemoveEmptyLines(TStringList& list) {
  int index = 0;
  while (index < list.Count()) {
    if (list[index].empty()) {
      list.Delete(index);
    } else {
      ++index;
    }
  }
}

}  // namespace kx

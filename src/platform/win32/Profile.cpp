// The profile API over the system's GetPrivateProfileStringA / WritePrivateProfileStringA, with
// the writes refused that would not read back as written.
#include "platform/win32/Win32Api.h"
// Windows headers first: Win32Api.h removes the name macros they define.
#include <climits>
#include <vector>

#include "base/Text.h"
#include "platform/Profile.h"

namespace kx::os {

namespace {

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// A line break would add lines of its own (a product name could smuggle entries into an
// uninstall file), "=" or a leading ";" or "[" would change what the key reads as, "]" would end
// the section name early.
bool WritesCleanly(const char* section, const char* key, const char* value) {
  const std::string sectionName = Trim(section);
  if (HasLineBreak(sectionName) || sectionName.find(']') != std::string::npos) return false;
  if (key != nullptr) {
    const std::string name = Trim(key);
    if (name.empty() || HasLineBreak(name) || name.find('=') != std::string::npos ||
        name.front() == ';' || name.front() == '[') {
      return false;
    }
  }
  return value == nullptr || !HasLineBreak(value);
}

}  // namespace

std::string GetPrivateProfileString(const char* section, const char* key, const std::string& def,
                                    size_t bufferSize, const std::string& file) {
  if (bufferSize == 0) return {};
  if (bufferSize > INT_MAX) bufferSize = INT_MAX;
  std::vector<char> buffer(bufferSize, '\0');
  const DWORD n = GetPrivateProfileStringA(section, key, def.c_str(), buffer.data(),
                                           static_cast<DWORD>(bufferSize), file.c_str());
  std::string result(buffer.data(), n < bufferSize ? n : bufferSize - 1);
  // A list cut short ends with a cut name; it keeps its zero byte like every other name.
  const bool list = section == nullptr || key == nullptr;
  if (list && !result.empty() && result.back() != '\0') result.push_back('\0');
  return result;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file) {
  if (section == nullptr) {
    if (key != nullptr || value != nullptr) return false;
    // The flush reports failure whatever happens; there is nothing to tell the caller.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    return true;
  }
  if (!WritesCleanly(section, key, value)) return false;
  return WritePrivateProfileStringA(section, key, value, file.c_str()) != 0;
}

}  // namespace kx::os

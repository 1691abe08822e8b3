// Fuzz target for the profile API over an arbitrary INI file: section and key lists, values
// with buffers of every kind of size, and writes that must read back as written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzPrefix.h"
#include "platform/Profile.h"

namespace {

// The names of a list the API returns (each followed by a zero byte), at most limit of them.
std::vector<std::string> Names(const std::string& list, size_t limit) {
  std::vector<std::string> names;
  for (size_t start = 0; start < list.size() && names.size() < limit;) {
    const size_t zero = list.find('\0', start);
    names.push_back(list.substr(start, zero - start));
    start = zero == std::string::npos ? list.size() : zero + 1;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kx::os::GetPrivateProfileString;
  using kx::os::WritePrivateProfileString;
  const std::string file = kx::fuzz::PutInput("C:\\fuzz.ini", data, size);
  try {
    for (const std::string& section :
         Names(GetPrivateProfileString(nullptr, nullptr, "", 65536, file), 16)) {
      const std::string keys = GetPrivateProfileString(section.c_str(), nullptr, "", 8192, file);
      for (const std::string& key : Names(keys, 64)) {
        for (size_t buffer : {size_t{1}, size_t{2}, size_t{7}, size_t{1024}}) {
          if (GetPrivateProfileString(section.c_str(), key.c_str(), "d", buffer, file).size() >=
              buffer) {
            __builtin_trap();  // a value never fills its buffer
          }
        }
      }
    }
    // A write that is accepted reads back as written, wherever the section stands.
    if (WritePrivateProfileString("Fuzz Section", "FuzzKey", "written", file) &&
        GetPrivateProfileString("Fuzz Section", "FuzzKey", "", 1024, file) != "written") {
      __builtin_trap();
    }
    WritePrivateProfileString("Fuzz Section", "FuzzKey", nullptr, file);
    WritePrivateProfileString("Fuzz Section", nullptr, nullptr, file);
    if (GetPrivateProfileString("Fuzz Section", "FuzzKey", "gone", 1024, file) != "gone") {
      __builtin_trap();
    }
  } catch (const std::exception&) {
    // A file above the size limit.
  }
  return 0;
}

// Fuzz target for the component manifest: every section read as a component (its keys, its File
// entries with their versions) and judged whether it is needed, in a prefix of its own; and the
// whole text checked for those sections as kxpack and kxtool check it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzPrefix.h"
#include "compsetup/CompSetup.h"
#include "platform/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = kx::fuzz::PutInput("C:\\manifest.ini", data, size);
  try {
    const std::string sections = kx::os::GetPrivateProfileString(nullptr, nullptr, "", 65536, path);
    int count = 0;
    std::vector<std::string> names;
    for (size_t start = 0; start < sections.size() && count < 16; ++count) {
      const size_t zero = sections.find('\0', start);
      const std::string section = sections.substr(start, zero - start);
      start = zero == std::string::npos ? sections.size() : zero + 1;
      names.push_back(section);
      kx::TCompSetupComponent component(path, section);
      try {
        component.IsNeeded();
      } catch (const std::exception&) {
        // A required version that is no number raises, as it does for the setup.
      }
    }
    names.push_back("a section the text does not have");
    kx::CheckManifest(std::string_view(reinterpret_cast<const char*>(data), size), names);
  } catch (const std::exception&) {
    // A file above the size limit.
  }
  return 0;
}

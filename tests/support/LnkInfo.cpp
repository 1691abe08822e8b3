// Reading a link file back with lnkinfo.
#include "support/LnkInfo.h"

#include <cstdio>
#include <cstdlib>

namespace kx::test {

bool HaveLnkInfo() {
  return std::system("command -v lnkinfo >/dev/null 2>&1") == 0;
}

std::map<std::string, std::string> RunLnkInfo(const std::string& hostPath) {
  std::map<std::string, std::string> fields;
  FILE* pipe = popen(("lnkinfo '" + hostPath + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return fields;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t colon = text.find(':');
    if (colon == std::string::npos) continue;
    std::string key = text.substr(0, colon);
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t") + 1);
    fields.emplace(key, colon + 2 <= text.size() ? text.substr(colon + 2) : "");
  }
  if (pclose(pipe) != 0) fields["exit"] = "failed";
  return fields;
}

}  // namespace kx::test

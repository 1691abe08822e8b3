// Fuzz target for the setup INF: every registry line parsed, then the whole file executed
// (registry, links, servers, attributes, deletions) in a prefix of its own with the uninstall
// records kept, as the setup does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzPrefix.h"
#include "system/qvINFFiles.h"
#include "system/riVadivuInt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    kx::ParseRegistryLine(text.substr(start, end - start));
    start = end + 1;
  }
  const std::string path = kx::fuzz::PutInput("C:\\Setup\\setup.inf", data, size);
  kx::TUninstallINF recorder;
  kx::TSetupInfFile inf;
  inf.Recorder = &recorder;
  try {
    inf.Execute(path);
  } catch (const std::exception&) {
    // Numbers that do not read, failed registry writes: raised with their reason.
  }
  return 0;
}

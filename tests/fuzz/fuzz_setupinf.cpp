// Fuzz target for the setup INF: every registry line parsed, the whole text checked as kxpack and
// kxtool check it, then the file executed (registry, links, servers, attributes, deletions) in a
// prefix of its own with the uninstall records kept, as the setup does, and its failure named.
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
  for (const kx::TInfProblem& problem : kx::CheckSetupInf(text))
    kx::DescribeInfProblem(problem);
  const std::string path = kx::fuzz::PutInput("C:\\Setup\\setup.inf", data, size);
  kx::TUninstallINF recorder;
  kx::TSetupInfFile inf;
  inf.Recorder = &recorder;
  try {
    if (!inf.Execute(path)) inf.FailureText();
  } catch (const std::exception&) {
    // Numbers that do not read, failed registry writes: raised with their reason.
    inf.FailureText();
  }
  return 0;
}

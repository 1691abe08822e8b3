// Fuzz target: the uninstaller's reader of uninstall INF files must reject any damaged file with
// EUninstallInfoError, never crash; the checks of every entry it accepts must not crash either.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/riVadivuInt.h"
#include "uninstall/riVadivu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const kx::TUninstallInfo info =
        kx::ParseUninstallInfo(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& path : info.Files)
      kx::CheckRecordedPath(path, "C");
    for (const std::string& path : info.Folders)
      kx::CheckRecordedPath(path, "CD");
    for (const kx::TUninstallInfo::RegistryEntry& entry : info.Registry)
      kx::CheckRecordedKey(entry.key, entry.wholeKey);
  } catch (const kx::EUninstallInfoError&) {
  }
  return 0;
}

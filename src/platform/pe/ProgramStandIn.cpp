// Building and recognising the stand-in modules of built-in programs.
#include "platform/pe/ProgramStandIn.h"

#include "base/KxError.h"
#include "platform/pe/PeImage.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/VersionInfo.h"

namespace kx::pe {

namespace {

// Letters, digits, "_", "-" and "." only, not starting with ".": a name that can only mean a
// file beside the running program.
bool IsProgramName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::string BuildProgramStandIn(const std::string& program, const os::FileVersion& version,
                                const std::string& description) {
  if (!IsProgramName(program)) throw Exception("Invalid native program name: " + program);
  return BuildResourceDll({
      {static_cast<uint16_t>(os::ResType::RcData), std::string(kStandInResource), 0, 0, program},
      {static_cast<uint16_t>(os::ResType::Version), static_cast<uint16_t>(1), 0x0409, 0,
       BuildVersionResource(
           version, {{"FileDescription", description}, {"OriginalFilename", program + ".exe"}})},
  });
}

std::optional<std::string> ProgramStandInName(std::span<const uint8_t> bytes) {
  if (!LooksLikePe(bytes)) return std::nullopt;
  try {
    const PeImage image(bytes);
    const Resource* resource =
        image.Find(static_cast<uint16_t>(os::ResType::RcData), std::string(kStandInResource));
    if (resource == nullptr) return std::nullopt;
    std::string name(resource->data.begin(), resource->data.end());
    if (!IsProgramName(name)) return std::nullopt;
    return name;
  } catch (const Exception&) {
    return std::nullopt;
  }
}

}  // namespace kx::pe

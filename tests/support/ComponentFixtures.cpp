// Storage files and versioned DLLs for the component setup tests.
#include "support/ComponentFixtures.h"

#include "base/Stream.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/VersionInfo.h"
#include "streams/qvFileStgWriter.h"

namespace kx::test {

std::string BuildStorage(const std::vector<std::pair<std::string, std::string>>& files,
                         bool packed) {
  TMemoryStream out;
  TStgWriteOptions options;
  options.flags = packed ? stg::kPacked : 0;
  TqvFileStgWriter writer(out, options);
  for (const auto& [name, data] : files) {
    TMemoryStream content(data);
    writer.Add(name, content);
  }
  writer.Finish();
  return out.Bytes();
}

std::string BuildVersionedDll(const os::FileVersion& version) {
  return pe::BuildResourceDll({{static_cast<uint16_t>(os::ResType::Version), uint16_t{1}, 0x0409, 0,
                                pe::BuildVersionResource(version)}});
}

std::string NoiseBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace kx::test

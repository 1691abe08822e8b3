// Fuzz target of the PE resource reader and writer: any input must parse or raise kx::Exception;
// an image that parses must take a resource update whose result reads back with the new
// resource and every other one kept.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "base/KxError.h"
#include "platform/pe/PeImage.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/VersionInfo.h"

namespace {

constexpr uint16_t kRcData = 10;

void Check(bool condition) {
  if (!condition) std::abort();
}

void Exercise(std::span<const uint8_t> bytes) {
  (void)kx::pe::ParseFileVersion(bytes);
  std::unique_ptr<kx::pe::PeImage> image;
  try {
    image = std::make_unique<kx::pe::PeImage>(bytes);
  } catch (const kx::Exception&) {
    return;
  }
  uint32_t sum = 0;
  for (const kx::pe::Resource& resource : image->Resources()) {
    for (uint8_t b : resource.data)
      sum += b;  // every span must be readable
    Check(image->Find(resource.type, resource.name) != nullptr);
    if (kx::pe::SameName(resource.type, uint16_t{16}))
      (void)kx::pe::ParseFileVersion(resource.data);
  }
  (void)sum;

  const std::string payload = "fuzz payload";
  std::string updated;
  try {
    updated = kx::pe::UpdateResources(bytes, {{kRcData, std::string("KX_STORAGE"), 0, 0, payload}});
  } catch (const kx::Exception&) {
    return;  // an image the writer cannot take is reported, not mangled
  }
  const kx::pe::PeImage again(
      {reinterpret_cast<const uint8_t*>(updated.data()), updated.size()});  // must not throw
  const kx::pe::Resource* added = again.Find(kRcData, std::string("KX_STORAGE"));
  Check(added != nullptr);
  Check(std::string(added->data.begin(), added->data.end()) == payload);
  size_t kept = 0;
  for (const kx::pe::Resource& resource : image->Resources()) {
    if (!(kx::pe::SameName(resource.type, kRcData) &&
          kx::pe::SameName(resource.name, std::string("KX_STORAGE"))))
      ++kept;
  }
  Check(again.Resources().size() == kept + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Exercise({data, size});
  return 0;
}

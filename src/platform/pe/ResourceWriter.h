// Writer of PE resources: a resource section from a list, a resource-only PE32 DLL, and the
// addition or replacement of resources in an existing image.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/pe/PeImage.h"

namespace kx::pe {

struct ResourceData {
  ResName type;
  ResName name;
  uint16_t language = 0;  // 0: neutral
  uint32_t codePage = 0;
  std::string data;
  // A resource too large to be held twice: when fill is set, the data are size bytes that fill
  // writes straight into the image being built (data is then not used).
  uint64_t size = 0;
  std::function<void(std::span<char>)> fill = nullptr;
};

// Copies of every resource of image, in directory order.
std::vector<ResourceData> CopyResources(const PeImage& image);

// The bytes of a resource section loaded at sectionRva: directory tables, names, data entries
// and data. Text names are stored in upper case; entries are sorted the way the loader searches
// them. Raises kx::Exception for a duplicate (type, name, language) or a name that cannot be
// stored.
std::string BuildResourceSection(const std::vector<ResourceData>& resources, uint32_t sectionRva);

// A resource-only 32-bit DLL (i386, no code, no imports, no entry point) holding resources.
std::string BuildResourceDll(const std::vector<ResourceData>& resources);

// A copy of image with resources added; each one replaces every language of an existing resource
// of the same type and name. All other resources, sections and trailing data are kept; the
// resource section is rebuilt in place when it can be, otherwise a new section is appended. A
// signature (certificate table), which no longer matches, is removed; the checksum is recomputed.
// Raises kx::Exception for a malformed image or one that cannot take a new section.
std::string UpdateResources(std::span<const uint8_t> image,
                            const std::vector<ResourceData>& resources);

}  // namespace kx::pe

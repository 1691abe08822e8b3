// Reader of PE32 and PE32+ images held in memory: headers, sections and the resource tree.
// Every offset and size is checked against the buffer; a malformed image raises kx::Exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Modules.h"

namespace kx::pe {

using os::ResName;

struct Section {
  std::string name;  // at most 8 characters
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
  uint32_t characteristics = 0;
  uint32_t headerOffset = 0;  // file offset of this section's header
};

struct DataDirectory {
  uint32_t address = 0;  // an RVA, except for the certificate table (a file offset)
  uint32_t size = 0;
};

struct Resource {
  ResName type;
  ResName name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::span<const uint8_t> data;  // points into the image's buffer
  // Text names exactly as stored (UTF-16), so that a rewrite keeps them; empty for numbers.
  std::u16string storedType;
  std::u16string storedName;
};

// The header positions a writer needs to patch a copy of the image.
struct HeaderLayout {
  uint32_t fileHeader = 0;      // COFF file header (after "PE\0\0")
  uint32_t optionalHeader = 0;  // optional header
  uint32_t optionalHeaderSize = 0;
  uint32_t dataDirectories = 0;  // first data directory
  uint32_t dataDirectoryCount = 0;
  uint32_t sectionTable = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t fileAlignment = 0;
  uint32_t sectionAlignment = 0;
  uint32_t pointerToSymbolTable = 0;
};

class PeImage {
 public:
  // Parses bytes; the caller keeps them alive and unchanged while the image is used.
  explicit PeImage(std::span<const uint8_t> bytes);

  std::span<const uint8_t> Bytes() const { return bytes_; }
  bool IsPe32Plus() const { return pe32Plus_; }
  uint16_t Machine() const { return machine_; }
  const HeaderLayout& Layout() const { return layout_; }
  const std::vector<Section>& Sections() const { return sections_; }
  // Nothing when the optional header has no such entry.
  std::optional<DataDirectory> Directory(uint32_t index) const;

  // Every resource in directory order (types, then names, then languages; named entries before
  // numbered ones at each level, as stored).
  const std::vector<Resource>& Resources() const { return resources_; }
  // The first language of a resource; names are matched without regard to case and "#123"
  // stands for the number 123. Null when there is none.
  const Resource* Find(const ResName& type, const ResName& name) const;

  // File offset of the `size` bytes at rva, when they lie in one section's raw data.
  std::optional<size_t> RvaToOffset(uint32_t rva, uint32_t size) const;

 private:
  void ParseHeaders();
  void ParseResources();

  std::span<const uint8_t> bytes_;
  bool pe32Plus_ = false;
  uint16_t machine_ = 0;
  HeaderLayout layout_;
  std::vector<Section> sections_;
  std::vector<Resource> resources_;
};

// True when bytes start like a PE image ("MZ" with a "PE\0\0" header inside the buffer); a cheap
// test that says nothing about the rest of the file.
bool LooksLikePe(std::span<const uint8_t> bytes);

// A text name of the form "#123" becomes the number 123; every other name stays as it is.
ResName NormalizeName(const ResName& name);
bool SameName(const ResName& a, const ResName& b);
// "123" or "NAME", for messages and listings.
std::string NameToText(const ResName& name);

// The image checksum of bytes with the 4-byte field at checksumOffset taken as zero.
uint32_t ComputeChecksum(std::span<const uint8_t> bytes, size_t checksumOffset);

}  // namespace kx::pe

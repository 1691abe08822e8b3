// Reader of PE images: header validation, section mapping and the resource directory walk.
#include "platform/pe/PeImage.h"

#include <algorithm>
#include <unordered_set>

#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Text.h"
#include "platform/pe/PeFormat.h"

namespace kx::pe {

using namespace format;

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw Exception("Invalid PE image: " + what);
}

// True when [offset, offset + size) lies inside a buffer of `total` bytes.
bool Fits(uint64_t offset, uint64_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

// Resource names are UTF-16; the system's texts are 8-bit. Code units up to 0xFF map to the
// byte of the same value, anything else to '?'.
std::string NarrowName(std::span<const uint8_t> units) {
  std::string text;
  text.reserve(units.size() / 2);
  for (size_t i = 0; i + 1 < units.size(); i += 2) {
    const uint16_t unit = LoadU16(&units[i]);
    text.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
  }
  return text;
}

// The directory tables, names and data entries lie in the raw data of the section that holds
// the directory, from its start on; every offset in the tree is relative to that start.
std::span<const uint8_t> ResourceTreeBytes(std::span<const uint8_t> bytes,
                                           const std::vector<Section>& sections,
                                           uint32_t directoryRva) {
  for (const Section& section : sections) {
    if (section.rawSize == 0 || directoryRva < section.virtualAddress) continue;
    const uint64_t delta = directoryRva - section.virtualAddress;
    if (delta >= section.rawSize) continue;
    return bytes.subspan(section.rawOffset + delta, section.rawSize - delta);
  }
  Fail(Format("the resource directory (RVA 0x%X) lies outside every section's data", directoryRva));
}

// A resource directory tree under validation: every table, name and data entry must lie inside
// it, and each table may be reached once only, which rejects loops and shared subtrees.
class ResourceTree {
 public:
  explicit ResourceTree(std::span<const uint8_t> bytes) : tree_(bytes) {}

  // A name field: a number, or the offset of a counted UTF-16 text (also returned as stored).
  ResName ReadName(uint32_t field, const char* level, std::u16string& stored) const {
    stored.clear();
    if ((field & kResHighBit) == 0) return static_cast<uint16_t>(field & 0xFFFF);
    const uint32_t offset = field & ~kResHighBit;
    if (!Fits(offset, 2, tree_.size()))
      Fail(Format("a %s name lies outside the resource section", level));
    const uint32_t length = LoadU16(&tree_[offset]);
    if (!Fits(offset + 2ull, length * 2ull, tree_.size()))
      Fail(Format("a %s name runs past the end of the resource section", level));
    for (uint32_t i = 0; i < length; ++i)
      stored.push_back(LoadU16(&tree_[offset + 2 + 2 * i]));
    return NarrowName(tree_.subspan(offset + 2, length * 2));
  }

  // Validates the directory table at offset and gives its entry count.
  uint32_t OpenTable(uint32_t offset, const char* level) {
    if (!visited_.insert(offset).second)
      Fail(Format("the %s directory at offset 0x%X is reached twice (a loop)", level, offset));
    if (!Fits(offset, kResDirHeaderSize, tree_.size()))
      Fail(Format("the %s directory at offset 0x%X lies outside the resource section", level,
                  offset));
    const uint32_t count = static_cast<uint32_t>(LoadU16(&tree_[offset + kResDirNamedCount])) +
                           LoadU16(&tree_[offset + kResDirIdCount]);
    if (!Fits(offset + static_cast<uint64_t>(kResDirHeaderSize),
              static_cast<uint64_t>(count) * kResEntrySize, tree_.size()))
      Fail(Format("the %s directory at offset 0x%X claims %u entries, more than the section holds",
                  level, offset, count));
    return count;
  }

  // Entry index of a table OpenTable accepted.
  const uint8_t* EntryAt(uint32_t table, uint32_t index) const {
    return &tree_[table + kResDirHeaderSize + index * kResEntrySize];
  }

  // The table an entry's second field points to.
  static uint32_t Subdirectory(uint32_t field, const char* level) {
    if ((field & kResHighBit) == 0)
      Fail(Format("a %s entry is data where a directory belongs", level));
    return field & ~kResHighBit;
  }

  // The data entry at offset, of the resource name.
  const uint8_t* DataEntry(uint32_t offset, const ResName& name) const {
    if (!Fits(offset, kResDataEntrySize, tree_.size()))
      Fail(Format("the data entry of resource %s lies outside the resource section",
                  NameToText(name).c_str()));
    return &tree_[offset];
  }

 private:
  std::span<const uint8_t> tree_;
  std::unordered_set<uint32_t> visited_;
};

// A language entry and its data entry: the resource's language, code page and bytes.
Resource ReadLeaf(const PeImage& image, const ResourceTree& tree, const uint8_t* languageEntry,
                  const ResName& name) {
  if ((LoadU32(languageEntry) & kResHighBit) != 0)
    Fail("a language entry has a name where a language number belongs");
  const uint32_t dataField = LoadU32(languageEntry + 4);
  if ((dataField & kResHighBit) != 0) Fail("a language entry is a directory where data belongs");
  const uint8_t* dataEntry = tree.DataEntry(dataField, name);
  const uint32_t rva = LoadU32(dataEntry);
  const uint32_t size = LoadU32(dataEntry + 4);
  const std::optional<size_t> offset = image.RvaToOffset(rva, size);
  if (!offset)
    Fail(Format("the %u bytes of resource %s (RVA 0x%X) lie outside the file's sections", size,
                NameToText(name).c_str(), rva));
  Resource resource;
  resource.language = static_cast<uint16_t>(LoadU32(languageEntry) & 0xFFFF);
  resource.codePage = LoadU32(dataEntry + 8);
  resource.data = image.Bytes().subspan(*offset, size);
  return resource;
}

}  // namespace

bool LooksLikePe(std::span<const uint8_t> bytes) {
  if (bytes.size() < kDosHeaderSize || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  const uint32_t peOffset = LoadU32(&bytes[kDosNewHeaderOffset]);
  return Fits(peOffset, kSignatureSize, bytes.size()) && bytes[peOffset] == 'P' &&
         bytes[peOffset + 1] == 'E' && bytes[peOffset + 2] == 0 && bytes[peOffset + 3] == 0;
}

ResName NormalizeName(const ResName& name) {
  const auto* text = std::get_if<std::string>(&name);
  if (text == nullptr || text->size() < 2 || (*text)[0] != '#') return name;
  uint32_t value = 0;
  for (size_t i = 1; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (c < '0' || c > '9') return name;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 0xFFFF) return name;
  }
  return static_cast<uint16_t>(value);
}

bool SameName(const ResName& a, const ResName& b) {
  const ResName x = NormalizeName(a);
  const ResName y = NormalizeName(b);
  if (x.index() != y.index()) return false;
  if (const auto* id = std::get_if<uint16_t>(&x)) return *id == std::get<uint16_t>(y);
  return SameText(std::get<std::string>(x), std::get<std::string>(y));
}

std::string NameToText(const ResName& name) {
  if (const auto* id = std::get_if<uint16_t>(&name)) return std::to_string(*id);
  return std::get<std::string>(name);
}

uint32_t ComputeChecksum(std::span<const uint8_t> bytes, size_t checksumOffset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t word = bytes[i];
    if (i + 1 < bytes.size()) word |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    // The checksum field itself counts as zero.
    if (i >= checksumOffset && i < checksumOffset + 4) word = 0;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + bytes.size());
}

PeImage::PeImage(std::span<const uint8_t> bytes) : bytes_(bytes) {
  ParseHeaders();
  ParseResources();
}

void PeImage::ParseHeaders() {
  const uint64_t total = bytes_.size();
  if (total < kDosHeaderSize) Fail("the file is too small");
  if (bytes_[0] != 'M' || bytes_[1] != 'Z') Fail("no MZ signature");
  const uint32_t peOffset = LoadU32(&bytes_[kDosNewHeaderOffset]);
  if (!Fits(peOffset, kSignatureSize + kFileHeaderSize, total))
    Fail("the PE header lies outside the file");
  if (LoadU32(&bytes_[peOffset]) != 0x00004550) Fail("no PE signature");

  layout_.fileHeader = peOffset + kSignatureSize;
  const uint8_t* fileHeader = &bytes_[layout_.fileHeader];
  machine_ = LoadU16(fileHeader + kFileMachine);
  const uint32_t sectionCount = LoadU16(fileHeader + kFileNumberOfSections);
  layout_.pointerToSymbolTable = LoadU32(fileHeader + kFilePointerToSymbolTable);
  layout_.optionalHeaderSize = LoadU16(fileHeader + kFileSizeOfOptionalHeader);
  layout_.optionalHeader = layout_.fileHeader + kFileHeaderSize;

  if (!Fits(layout_.optionalHeader, layout_.optionalHeaderSize, total))
    Fail("the optional header lies outside the file");
  if (layout_.optionalHeaderSize < 2) Fail("the optional header is missing");
  const uint8_t* opt = &bytes_[layout_.optionalHeader];
  const uint16_t magic = LoadU16(opt + kOptMagic);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus)
    Fail(Format("unknown optional header magic 0x%04X", magic));
  pe32Plus_ = magic == kMagicPe32Plus;
  const uint32_t countField = pe32Plus_ ? kOptNumberOfRvaAndSizes64 : kOptNumberOfRvaAndSizes32;
  const uint32_t directories = pe32Plus_ ? kOptDataDirectories64 : kOptDataDirectories32;
  if (layout_.optionalHeaderSize < directories) Fail("the optional header is too small");
  layout_.sectionAlignment = LoadU32(opt + kOptSectionAlignment);
  layout_.fileAlignment = LoadU32(opt + kOptFileAlignment);
  layout_.sizeOfHeaders = LoadU32(opt + kOptSizeOfHeaders);
  layout_.dataDirectories = layout_.optionalHeader + directories;
  layout_.dataDirectoryCount = LoadU32(opt + countField);
  if (static_cast<uint64_t>(layout_.dataDirectoryCount) * kDataDirectorySize >
      layout_.optionalHeaderSize - directories)
    Fail(Format("%u data directories do not fit the optional header", layout_.dataDirectoryCount));

  layout_.sectionTable = layout_.optionalHeader + layout_.optionalHeaderSize;
  if (!Fits(layout_.sectionTable, static_cast<uint64_t>(sectionCount) * kSectionHeaderSize, total))
    Fail(Format("the table of %u sections lies outside the file", sectionCount));
  sections_.reserve(sectionCount);
  for (uint32_t i = 0; i < sectionCount; ++i) {
    Section section;
    section.headerOffset = layout_.sectionTable + i * kSectionHeaderSize;
    const uint8_t* header = &bytes_[section.headerOffset];
    const auto* name = reinterpret_cast<const char*>(header + kSecName);
    section.name.assign(name, std::find(name, name + 8, '\0'));
    section.virtualSize = LoadU32(header + kSecVirtualSize);
    section.virtualAddress = LoadU32(header + kSecVirtualAddress);
    section.rawSize = LoadU32(header + kSecSizeOfRawData);
    section.rawOffset = LoadU32(header + kSecPointerToRawData);
    section.characteristics = LoadU32(header + kSecCharacteristics);
    if (section.rawSize != 0 && !Fits(section.rawOffset, section.rawSize, total))
      Fail(Format("section %u (%s) extends past the end of the file", i, section.name.c_str()));
    sections_.push_back(std::move(section));
  }
}

std::optional<DataDirectory> PeImage::Directory(uint32_t index) const {
  if (index >= layout_.dataDirectoryCount) return std::nullopt;
  const uint8_t* entry = &bytes_[layout_.dataDirectories + index * kDataDirectorySize];
  return DataDirectory{LoadU32(entry), LoadU32(entry + 4)};
}

std::optional<size_t> PeImage::RvaToOffset(uint32_t rva, uint32_t size) const {
  for (const Section& section : sections_) {
    if (section.rawSize == 0 || rva < section.virtualAddress) continue;
    const uint64_t delta = rva - section.virtualAddress;
    if (delta > section.rawSize || (delta == section.rawSize && size != 0)) continue;
    if (!Fits(delta, size, section.rawSize)) return std::nullopt;
    return section.rawOffset + delta;
  }
  return std::nullopt;
}

void PeImage::ParseResources() {
  const std::optional<DataDirectory> directory = Directory(kDirResource);
  if (!directory || directory->address == 0 || directory->size == 0) return;
  ResourceTree tree(ResourceTreeBytes(bytes_, sections_, directory->address));
  const uint32_t typeCount = tree.OpenTable(0, "root");
  for (uint32_t t = 0; t < typeCount; ++t) {
    const uint8_t* typeEntry = tree.EntryAt(0, t);
    std::u16string storedType;
    const ResName type = tree.ReadName(LoadU32(typeEntry), "type", storedType);
    const uint32_t nameTable = tree.Subdirectory(LoadU32(typeEntry + 4), "type");
    const uint32_t nameCount = tree.OpenTable(nameTable, "name");
    for (uint32_t n = 0; n < nameCount; ++n) {
      const uint8_t* nameEntry = tree.EntryAt(nameTable, n);
      std::u16string storedName;
      const ResName name = tree.ReadName(LoadU32(nameEntry), "resource", storedName);
      const uint32_t languageTable = tree.Subdirectory(LoadU32(nameEntry + 4), "name");
      const uint32_t languageCount = tree.OpenTable(languageTable, "language");
      for (uint32_t l = 0; l < languageCount; ++l) {
        Resource resource = ReadLeaf(*this, tree, tree.EntryAt(languageTable, l), name);
        resource.type = type;
        resource.name = name;
        resource.storedType = storedType;
        resource.storedName = storedName;
        resources_.push_back(std::move(resource));
      }
    }
  }
}

const Resource* PeImage::Find(const ResName& type, const ResName& name) const {
  for (const Resource& resource : resources_) {
    if (SameName(resource.type, type) && SameName(resource.name, name)) return &resource;
  }
  return nullptr;
}

}  // namespace kx::pe

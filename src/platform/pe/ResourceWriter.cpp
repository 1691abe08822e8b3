// Writer of PE resources: resource sections, resource-only DLLs and resource updates of images.
#include "platform/pe/ResourceWriter.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Text.h"
#include "platform/pe/PeFormat.h"

namespace kx::pe {

using namespace format;

namespace {

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Where a section ends in memory, counting its raw data too.
uint64_t VirtualEnd(uint32_t address, uint32_t virtualSize, uint32_t rawSize) {
  return uint64_t{address} + std::max(virtualSize, rawSize);
}

bool IsPowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// Stores into out; an offset outside it is a fault of this writer, never of the input.
void Put16(std::string& out, uint64_t offset, uint16_t value) {
  if (offset > out.size() || out.size() - offset < 2)
    throw std::logic_error("PE writer: store outside the image");
  StoreU16(&out[offset], value);
}
void Put32(std::string& out, uint64_t offset, uint32_t value) {
  if (offset > out.size() || out.size() - offset < 4)
    throw std::logic_error("PE writer: store outside the image");
  StoreU32(&out[offset], value);
}

// A name as stored: UTF-16 text or a number.
using WideName = std::variant<std::u16string, uint16_t>;

uint16_t FoldUnit(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<uint16_t>(unit - u'a' + u'A') : unit;
}

// A caller's name: "#123" is the number 123; text is stored in upper case (the way resource
// compilers store it), each byte as the code unit of the same value.
WideName Widen(const ResName& name) {
  const ResName normal = NormalizeName(name);
  if (const auto* id = std::get_if<uint16_t>(&normal)) return *id;
  const std::string& text = std::get<std::string>(normal);
  if (text.empty()) throw Exception("A resource name must not be empty");
  if (text.size() > 0xFFFF) throw Exception("A resource name is too long");
  std::u16string wide;
  wide.reserve(text.size());
  for (char c : text)
    wide.push_back(FoldUnit(static_cast<uint8_t>(c)));
  return wide;
}

// A name read from an image, kept exactly as it was stored.
WideName StoredWide(const ResName& name, const std::u16string& stored) {
  if (const auto* id = std::get_if<uint16_t>(&name)) return *id;
  return stored;
}

std::string DescribeWide(const WideName& name) {
  if (const auto* id = std::get_if<uint16_t>(&name)) return std::to_string(*id);
  std::string text;
  for (char16_t unit : std::get<std::u16string>(name))
    text.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
  return text;
}

// The order of entries in a directory table, which the loader searches: text names first,
// compared without regard to ASCII case, then numbers.
int CompareNames(const WideName& a, const WideName& b) {
  const auto* ta = std::get_if<std::u16string>(&a);
  const auto* tb = std::get_if<std::u16string>(&b);
  if (ta != nullptr && tb != nullptr) {
    const size_t common = std::min(ta->size(), tb->size());
    for (size_t i = 0; i < common; ++i) {
      const uint16_t x = FoldUnit((*ta)[i]), y = FoldUnit((*tb)[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return ta->size() == tb->size() ? 0 : (ta->size() < tb->size() ? -1 : 1);
  }
  if (ta != nullptr || tb != nullptr) return ta != nullptr ? -1 : 1;
  const uint16_t x = std::get<uint16_t>(a), y = std::get<uint16_t>(b);
  return x == y ? 0 : (x < y ? -1 : 1);
}

// One resource to write; data points into the caller's buffers, or fill writes size bytes.
struct Item {
  WideName type;
  WideName name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::string_view data;
  const std::function<void(std::span<char>)>* fill = nullptr;
  uint64_t size = 0;

  uint64_t Size() const { return fill != nullptr ? size : data.size(); }
};

struct NameNode {
  WideName name;
  std::vector<const Item*> languages;
  uint64_t table = 0;
};

struct TypeNode {
  WideName type;
  std::vector<NameNode> names;
  uint64_t table = 0;
};

uint32_t DirectoryTableSize(size_t entries) {
  return kResDirHeaderSize + static_cast<uint32_t>(entries) * kResEntrySize;
}

template <typename Node>
void WriteTableHeader(std::string& out, uint64_t table, const std::vector<Node>& nodes,
                      const WideName& (*getName)(const Node&)) {
  const auto named = std::count_if(nodes.begin(), nodes.end(), [&](const Node& node) {
    return std::holds_alternative<std::u16string>(getName(node));
  });
  Put16(out, table + kResDirNamedCount, static_cast<uint16_t>(named));
  Put16(out, table + kResDirIdCount, static_cast<uint16_t>(nodes.size() - named));
}

// The items sorted the way the loader searches them and grouped by type and name; the nodes
// point into items. Raises for a duplicate (type, name, language) and for more entries than a
// table can count.
std::vector<TypeNode> GroupItems(std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (const int c = CompareNames(a.type, b.type)) return c < 0;
    if (const int c = CompareNames(a.name, b.name)) return c < 0;
    return a.language < b.language;
  });

  std::vector<TypeNode> types;
  for (const Item& item : items) {
    if (types.empty() || CompareNames(types.back().type, item.type) != 0)
      types.push_back(TypeNode{item.type, {}, 0});
    auto& names = types.back().names;
    if (names.empty() || CompareNames(names.back().name, item.name) != 0)
      names.push_back(NameNode{item.name, {}, 0});
    auto& languages = names.back().languages;
    if (!languages.empty() && languages.back()->language == item.language) {
      throw Exception(Format("Duplicate resource %s of type %s in language %u",
                             DescribeWide(item.name).c_str(), DescribeWide(item.type).c_str(),
                             item.language));
    }
    languages.push_back(&item);
  }
  if (types.size() > 0xFFFF) throw Exception("Too many resource types");
  for (const TypeNode& type : types) {
    if (type.names.size() > 0xFFFF) throw Exception("Too many resources of one type");
  }
  return types;
}

// Where the parts of a resource section go: directory tables (root, types, names), data entries,
// names, then the data.
struct SectionLayout {
  uint64_t dataEntries = 0;
  std::map<std::u16string, uint64_t> nameOffsets;
  std::vector<uint64_t> dataOffsets;  // in the order of the tree, each 8-byte aligned
  uint64_t size = 0;
};

// Places the tables of types (their offsets are stored in the nodes), the names and the data.
// Raises when the section would not fit an image loaded at sectionRva.
SectionLayout LayOut(std::vector<TypeNode>& types, size_t itemCount, uint32_t sectionRva) {
  SectionLayout layout;
  uint64_t position = DirectoryTableSize(types.size());
  for (TypeNode& type : types) {
    type.table = position;
    position += DirectoryTableSize(type.names.size());
  }
  for (TypeNode& type : types) {
    for (NameNode& name : type.names) {
      name.table = position;
      position += DirectoryTableSize(name.languages.size());
    }
  }
  layout.dataEntries = position;
  position += static_cast<uint64_t>(itemCount) * kResDataEntrySize;
  auto placeName = [&](const WideName& name) {
    if (const auto* text = std::get_if<std::u16string>(&name)) {
      if (layout.nameOffsets.emplace(*text, position).second) position += 2 + 2 * text->size();
    }
  };
  for (const TypeNode& type : types) {
    placeName(type.type);
    for (const NameNode& name : type.names)
      placeName(name.name);
  }
  layout.dataOffsets.reserve(itemCount);
  for (const TypeNode& type : types) {
    for (const NameNode& name : type.names) {
      for (const Item* item : name.languages) {
        position = AlignUp(position, 8);
        layout.dataOffsets.push_back(position);
        position += item->Size();
      }
    }
  }
  position = AlignUp(position, 8);
  if (position >= kResHighBit || sectionRva + position > 0xFFFFFFFFull)
    throw Exception("The resources are too large for one image");
  layout.size = position;
  return layout;
}

// Writes the section at out[at], which must have room for it: the names, then the directory
// tables with their data entries and data (copied, or written in place by the item's fill).
void WriteSection(const std::vector<TypeNode>& types, const SectionLayout& layout,
                  uint32_t sectionRva, std::string& out, uint64_t at) {
  if (out.size() < at || out.size() - at < layout.size)
    throw std::logic_error("PE writer: no room for the resource section");
  const auto put16 = [&](uint64_t offset, uint16_t value) { Put16(out, at + offset, value); };
  const auto put32 = [&](uint64_t offset, uint32_t value) { Put32(out, at + offset, value); };
  auto nameField = [&](const WideName& name) -> uint32_t {
    if (const auto* id = std::get_if<uint16_t>(&name)) return *id;
    return static_cast<uint32_t>(layout.nameOffsets.at(std::get<std::u16string>(name))) |
           kResHighBit;
  };
  for (const auto& [text, offset] : layout.nameOffsets) {
    put16(offset, static_cast<uint16_t>(text.size()));
    for (size_t i = 0; i < text.size(); ++i)
      put16(offset + 2 + 2 * i, text[i]);
  }

  WriteTableHeader<TypeNode>(out, at, types,
                             [](const TypeNode& node) -> const WideName& { return node.type; });
  size_t index = 0;
  for (size_t t = 0; t < types.size(); ++t) {
    const TypeNode& type = types[t];
    const uint64_t typeEntry = kResDirHeaderSize + t * kResEntrySize;
    put32(typeEntry, nameField(type.type));
    put32(typeEntry + 4, static_cast<uint32_t>(type.table) | kResHighBit);
    WriteTableHeader<NameNode>(out, at + type.table, type.names,
                               [](const NameNode& node) -> const WideName& { return node.name; });
    for (size_t n = 0; n < type.names.size(); ++n) {
      const NameNode& name = type.names[n];
      const uint64_t nameEntry = type.table + kResDirHeaderSize + n * kResEntrySize;
      put32(nameEntry, nameField(name.name));
      put32(nameEntry + 4, static_cast<uint32_t>(name.table) | kResHighBit);
      put16(name.table + kResDirIdCount, static_cast<uint16_t>(name.languages.size()));
      for (size_t l = 0; l < name.languages.size(); ++l) {
        const Item& item = *name.languages[l];
        const uint64_t languageEntry = name.table + kResDirHeaderSize + l * kResEntrySize;
        const uint64_t dataEntry = layout.dataEntries + index * kResDataEntrySize;
        const uint64_t dataOffset = layout.dataOffsets[index];
        put32(languageEntry, item.language);
        put32(languageEntry + 4, static_cast<uint32_t>(dataEntry));
        put32(dataEntry, static_cast<uint32_t>(sectionRva + dataOffset));
        put32(dataEntry + 4, static_cast<uint32_t>(item.Size()));
        put32(dataEntry + 8, item.codePage);
        if (item.fill != nullptr) {
          (*item.fill)(std::span<char>(out.data() + at + dataOffset, item.size));
        } else {
          std::copy(item.data.begin(), item.data.end(), out.begin() + at + dataOffset);
        }
        ++index;
      }
    }
  }
}

// Lays out the resource section of items and returns its size; with out, also writes it at
// (*out)[at], which must have room for it.
uint64_t BuildSection(std::vector<Item> items, uint32_t sectionRva, std::string* out, uint64_t at) {
  std::vector<TypeNode> types = GroupItems(items);
  const SectionLayout layout = LayOut(types, items.size(), sectionRva);
  if (out != nullptr) WriteSection(types, layout, sectionRva, *out, at);
  return layout.size;
}

std::vector<Item> ItemsOf(const std::vector<ResourceData>& resources) {
  std::vector<Item> items;
  items.reserve(resources.size());
  for (const ResourceData& resource : resources) {
    items.push_back(Item{Widen(resource.type), Widen(resource.name), resource.language,
                         resource.codePage, resource.data, resource.fill ? &resource.fill : nullptr,
                         resource.size});
  }
  return items;
}

[[noreturn]] void CannotUpdate(const std::string& why) {
  throw Exception("Cannot update the resources of this image: " + why);
}

// The image's checksum over out, stored in the optional header's field at checksumField.
void StoreChecksum(std::string& out, uint64_t checksumField) {
  Put32(out, checksumField,
        ComputeChecksum({reinterpret_cast<const uint8_t*>(out.data()), out.size()},
                        static_cast<size_t>(checksumField)));
}

// The image's resources with the caller's: old resources keep their names exactly as stored;
// those the caller names are replaced in every language.
std::vector<Item> MergeResources(const PeImage& image, const std::vector<ResourceData>& resources) {
  std::vector<Item> merged;
  for (const Resource& old : image.Resources()) {
    const bool replaced = std::any_of(resources.begin(), resources.end(), [&](const auto& r) {
      return SameName(r.type, old.type) && SameName(r.name, old.name);
    });
    if (!replaced) {
      merged.push_back(
          Item{StoredWide(old.type, old.storedType), StoredWide(old.name, old.storedName),
               old.language, old.codePage,
               std::string_view(reinterpret_cast<const char*>(old.data.data()), old.data.size())});
    }
  }
  for (Item& item : ItemsOf(resources))
    merged.push_back(std::move(item));
  return merged;
}

// What follows the sections' data (symbols, appended data, a signature): it moves with the end
// of the sections. A signature covers the old bytes only; it is dropped from the trailing data.
struct TrailingData {
  uint64_t dataEnd = 0;     // where the headers' and sections' raw data ends
  uint64_t virtualEnd = 0;  // where the sections end in memory
  uint64_t signatureStart = 0;
  uint64_t signatureEnd = 0;  // both the file's size when there is no signature to drop
  std::string bytes;          // the trailing data without the signature

  // A file offset into the trailing data at its new place once the sections' data ends at
  // newDataEnd; offsets before it stay.
  uint32_t Moved(uint32_t offset, uint64_t newDataEnd) const {
    if (offset < dataEnd) return offset;
    uint64_t moved = offset;
    if (moved >= signatureEnd) moved -= signatureEnd - signatureStart;
    return static_cast<uint32_t>(moved - dataEnd + newDataEnd);
  }
};

TrailingData FindTrailingData(const PeImage& image, std::span<const uint8_t> bytes) {
  const HeaderLayout& layout = image.Layout();
  const uint64_t fileSize = bytes.size();
  TrailingData trailing;
  trailing.dataEnd = std::min<uint64_t>(layout.sizeOfHeaders, fileSize);
  trailing.virtualEnd = layout.sizeOfHeaders;
  for (const Section& section : image.Sections()) {
    if (section.rawSize != 0) {
      trailing.dataEnd =
          std::max<uint64_t>(trailing.dataEnd, uint64_t{section.rawOffset} + section.rawSize);
    }
    trailing.virtualEnd =
        std::max(trailing.virtualEnd,
                 VirtualEnd(section.virtualAddress, section.virtualSize, section.rawSize));
  }
  trailing.signatureStart = trailing.signatureEnd = fileSize;
  const std::optional<DataDirectory> signature = image.Directory(kDirCertificate);
  if (signature && signature->size != 0 && signature->address >= trailing.dataEnd &&
      uint64_t{signature->address} + signature->size <= fileSize) {
    trailing.signatureStart = signature->address;
    trailing.signatureEnd = uint64_t{signature->address} + signature->size;
  }
  trailing.bytes =
      std::string(bytes.begin() + trailing.dataEnd, bytes.begin() + trailing.signatureStart) +
      std::string(bytes.begin() + trailing.signatureEnd, bytes.end());
  return trailing;
}

// Where the new resource section goes.
struct Placement {
  uint64_t header;  // file offset of the section header
  uint32_t rva;
  uint64_t rawOffset;
  uint64_t rawSize;
  uint64_t oldRawSize;
  bool atEnd;  // the section's data is the last in the file
};

// The current resource section rebuilt in place, when it holds nothing but the resources and the
// new ones fit (or it is the last section, which grows or shrinks freely); contentSize receives
// the section's size. Nothing when a new section is needed.
std::optional<Placement> PlaceInCurrentSection(const PeImage& image,
                                               const std::vector<Item>& merged, uint64_t dataEnd,
                                               uint64_t& contentSize) {
  const HeaderLayout& layout = image.Layout();
  const std::vector<Section>& sections = image.Sections();
  const std::optional<DataDirectory> resourceDirectory = image.Directory(kDirResource);
  std::optional<size_t> current;
  if (resourceDirectory->address != 0 && resourceDirectory->size != 0) {
    for (size_t i = 0; i < sections.size(); ++i) {
      if (sections[i].virtualAddress == resourceDirectory->address && sections[i].name == ".rsrc" &&
          sections[i].rawSize != 0)
        current = i;
    }
  }
  if (!current) return std::nullopt;
  const Section& rsrc = sections[*current];
  const uint64_t rawStart = rsrc.rawOffset;
  const uint64_t rawEnd = rawStart + rsrc.rawSize;
  const uint64_t tableEnd = uint64_t{layout.sectionTable} + sections.size() * kSectionHeaderSize;
  // Rewritable only when neither the headers nor another section share its bytes or addresses.
  bool alone = rawStart >= std::max<uint64_t>(layout.sizeOfHeaders, tableEnd);
  bool last = rawEnd == dataEnd;
  uint64_t room = 0x100000000ull - rsrc.virtualAddress;  // up to the next section
  for (const Section& s : sections) {
    if (&s == &rsrc) continue;
    if (s.virtualAddress >= rsrc.virtualAddress) {
      last = false;
      room = std::min<uint64_t>(room, s.virtualAddress - rsrc.virtualAddress);
    } else if (VirtualEnd(s.virtualAddress, s.virtualSize, s.rawSize) > rsrc.virtualAddress) {
      alone = false;
    }
    if (s.rawSize != 0) {
      if (s.rawOffset >= rawStart) last = false;
      if (s.rawOffset < rawEnd && uint64_t{s.rawOffset} + s.rawSize > rawStart) alone = false;
    }
  }
  if (!alone) return std::nullopt;
  contentSize = BuildSection(merged, rsrc.virtualAddress, nullptr, 0);
  if (last) {
    return Placement{rsrc.headerOffset, rsrc.virtualAddress,
                     rsrc.rawOffset,    AlignUp(contentSize, layout.fileAlignment),
                     rsrc.rawSize,      true};
  }
  if (contentSize <= rsrc.rawSize && contentSize <= room) {
    return Placement{rsrc.headerOffset, rsrc.virtualAddress, rsrc.rawOffset,
                     rsrc.rawSize,      rsrc.rawSize,        false};
  }
  return std::nullopt;
}

// A new section after the last one, its header written into out (the image up to the end of its
// sections' data); an old resource section stays as it is, unused. contentSize receives the
// section's size.
Placement AppendSection(const PeImage& image, std::string& out, const std::vector<Item>& merged,
                        const TrailingData& trailing, uint64_t& contentSize) {
  const HeaderLayout& layout = image.Layout();
  const std::vector<Section>& sections = image.Sections();
  const uint64_t slot = uint64_t{layout.sectionTable} + sections.size() * kSectionHeaderSize;
  const uint64_t slotEnd = slot + kSectionHeaderSize;
  uint64_t firstData = layout.sizeOfHeaders;
  for (const Section& s : sections) {
    if (s.rawSize != 0) firstData = std::min<uint64_t>(firstData, s.rawOffset);
  }
  if (sections.size() >= 0xFFFF || slotEnd > firstData || slotEnd > out.size())
    CannotUpdate("there is no room in its headers for another section");
  // Bound imports may live in that room; they are only a loading shortcut and are dropped.
  if (const auto bound = image.Directory(kDirBoundImport);
      bound && bound->size != 0 && bound->address < slotEnd &&
      uint64_t{bound->address} + bound->size > slot) {
    std::fill_n(out.begin() + layout.dataDirectories + kDirBoundImport * kDataDirectorySize,
                kDataDirectorySize, '\0');
    std::fill(out.begin() + slot, out.begin() + slotEnd, '\0');
  }
  if (std::any_of(out.begin() + slot, out.begin() + slotEnd, [](char c) { return c != 0; }))
    CannotUpdate("the room after its section table is in use");

  const uint64_t rva = AlignUp(trailing.virtualEnd, layout.sectionAlignment);
  if (rva > 0xFFFFFFFFull) CannotUpdate("its address space is full");
  contentSize = BuildSection(merged, static_cast<uint32_t>(rva), nullptr, 0);
  const Placement placement{slot,
                            static_cast<uint32_t>(rva),
                            AlignUp(trailing.dataEnd, layout.fileAlignment),
                            AlignUp(contentSize, layout.fileAlignment),
                            0,
                            true};
  out.replace(slot + kSecName, 5, ".rsrc", 5);
  Put32(out, slot + kSecCharacteristics, kSectionInitializedData | kSectionMemRead);
  Put16(out, layout.fileHeader + kFileNumberOfSections, static_cast<uint16_t>(sections.size() + 1));
  return placement;
}

// The section's data written in place, zero-padded to its raw size, its header, then the
// trailing data; a grown or new last section moves the end. Returns where the sections' data
// now ends.
uint64_t WriteSectionData(std::string& out, const Placement& place, const std::vector<Item>& merged,
                          uint64_t contentSize, const TrailingData& trailing) {
  const uint64_t placeEnd = place.rawOffset + place.rawSize;
  const uint64_t newDataEnd = place.atEnd ? placeEnd : trailing.dataEnd;
  if (newDataEnd + trailing.bytes.size() > 0xFFFFFFFFull)
    CannotUpdate("the result would be larger than 4 GB");
  out.reserve(newDataEnd + trailing.bytes.size());  // one allocation: the image may be large
  out.resize(newDataEnd, '\0');
  std::fill(out.begin() + place.rawOffset, out.begin() + placeEnd, '\0');
  BuildSection(merged, place.rva, &out, place.rawOffset);
  out += trailing.bytes;
  Put32(out, place.header + kSecVirtualSize, static_cast<uint32_t>(contentSize));
  Put32(out, place.header + kSecVirtualAddress, place.rva);
  Put32(out, place.header + kSecSizeOfRawData, static_cast<uint32_t>(place.rawSize));
  Put32(out, place.header + kSecPointerToRawData, static_cast<uint32_t>(place.rawOffset));
  return newDataEnd;
}

// File offsets into the trailing data (the symbol table, debug data outside the rewritten
// section) follow it to its new place.
void RelocateTrailingData(std::string& out, const PeImage& image, const Placement& place,
                          const TrailingData& trailing, uint64_t newDataEnd) {
  const HeaderLayout& layout = image.Layout();
  if (layout.pointerToSymbolTable != 0) {
    Put32(out, layout.fileHeader + kFilePointerToSymbolTable,
          trailing.Moved(layout.pointerToSymbolTable, newDataEnd));
  }
  if (const auto debug = image.Directory(kDirDebug); debug && debug->size != 0) {
    const std::optional<size_t> at = image.RvaToOffset(debug->address, debug->size);
    const uint64_t replacedEnd = place.rawOffset + std::max(place.rawSize, place.oldRawSize);
    const bool rewritten = at && *at + debug->size > place.rawOffset && *at < replacedEnd;
    if (at && !rewritten) {
      for (uint64_t entry = *at; entry + kDebugEntrySize <= *at + debug->size;
           entry += kDebugEntrySize) {
        const uint64_t field = entry + kDebugPointerToRawData;
        if (field + 4 > out.size()) break;
        Put32(out, field, trailing.Moved(LoadU32(&out[field]), newDataEnd));
      }
    }
  }
}

// The headers that describe the result: the resource directory entry, no certificate table,
// SizeOfImage from the sections as they are now, SizeOfInitializedData and the checksum.
void FinishHeaders(std::string& out, const PeImage& image, const Placement& place,
                   uint64_t contentSize) {
  const HeaderLayout& layout = image.Layout();
  const uint64_t directories = layout.dataDirectories;
  Put32(out, directories + kDirResource * kDataDirectorySize, place.rva);
  Put32(out, directories + kDirResource * kDataDirectorySize + 4,
        static_cast<uint32_t>(contentSize));
  if (image.Directory(kDirCertificate))
    std::fill_n(out.begin() + directories + kDirCertificate * kDataDirectorySize,
                kDataDirectorySize, '\0');

  const uint64_t table = layout.sectionTable;
  const uint32_t sectionCount = LoadU16(&out[layout.fileHeader + kFileNumberOfSections]);
  uint64_t newVirtualEnd = layout.sizeOfHeaders;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const char* header = &out[table + i * kSectionHeaderSize];
    newVirtualEnd = std::max(newVirtualEnd, VirtualEnd(LoadU32(header + kSecVirtualAddress),
                                                       LoadU32(header + kSecVirtualSize),
                                                       LoadU32(header + kSecSizeOfRawData)));
  }
  const uint64_t opt = layout.optionalHeader;
  Put32(out, opt + kOptSizeOfImage,
        static_cast<uint32_t>(
            std::min<uint64_t>(AlignUp(newVirtualEnd, layout.sectionAlignment), 0xFFFFFFFFull)));
  const uint32_t initialized = LoadU32(&out[opt + kOptSizeOfInitializedData]);
  Put32(
      out, opt + kOptSizeOfInitializedData,
      initialized + static_cast<uint32_t>(place.rawSize) - static_cast<uint32_t>(place.oldRawSize));
  StoreChecksum(out, opt + kOptCheckSum);
}

}  // namespace

std::vector<ResourceData> CopyResources(const PeImage& image) {
  std::vector<ResourceData> copies;
  copies.reserve(image.Resources().size());
  for (const Resource& resource : image.Resources()) {
    copies.push_back(ResourceData{resource.type, resource.name, resource.language,
                                  resource.codePage,
                                  std::string(resource.data.begin(), resource.data.end())});
  }
  return copies;
}

std::string BuildResourceSection(const std::vector<ResourceData>& resources, uint32_t sectionRva) {
  const std::vector<Item> items = ItemsOf(resources);
  std::string out(BuildSection(items, sectionRva, nullptr, 0), '\0');
  BuildSection(items, sectionRva, &out, 0);
  return out;
}

std::string BuildResourceDll(const std::vector<ResourceData>& resources) {
  constexpr uint32_t kPeOffset = kDosHeaderSize;
  constexpr uint32_t kFileAlignment = 0x200;
  constexpr uint32_t kSectionAlignment = 0x1000;
  constexpr uint32_t kOptionalHeaderSize =
      kOptDataDirectories32 + kStandardDataDirectories * kDataDirectorySize;
  constexpr uint32_t kFileHeader = kPeOffset + kSignatureSize;
  constexpr uint32_t kOptionalHeader = kFileHeader + kFileHeaderSize;
  constexpr uint32_t kSectionTable = kOptionalHeader + kOptionalHeaderSize;
  constexpr uint32_t kHeadersSize = kFileAlignment;
  constexpr uint32_t kSectionRva = kSectionAlignment;
  static_assert(kSectionTable + kSectionHeaderSize <= kHeadersSize);

  const std::vector<Item> items = ItemsOf(resources);
  const uint64_t sectionSize = BuildSection(items, kSectionRva, nullptr, 0);
  const uint64_t rawSize = AlignUp(sectionSize, kFileAlignment);
  const uint64_t imageSize = kSectionRva + AlignUp(sectionSize, kSectionAlignment);
  if (kHeadersSize + rawSize > 0xFFFFFFFFull || imageSize > 0xFFFFFFFFull)
    throw Exception("The resources are too large for one image");

  std::string out(kHeadersSize + rawSize, '\0');
  out[0] = 'M';
  out[1] = 'Z';
  Put16(out, 0x18, 0x40);  // e_lfarlc: a new-style executable follows
  Put32(out, kDosNewHeaderOffset, kPeOffset);
  out.replace(kPeOffset, 4, "PE\0\0", 4);

  Put16(out, kFileHeader + kFileMachine, kMachineI386);
  Put16(out, kFileHeader + kFileNumberOfSections, 1);
  Put16(out, kFileHeader + kFileSizeOfOptionalHeader, kOptionalHeaderSize);
  Put16(out, kFileHeader + kFileCharacteristics,
        kFileExecutableImage | kFile32BitMachine | kFileDll);

  const uint32_t opt = kOptionalHeader;
  Put16(out, opt + kOptMagic, kMagicPe32);
  out[opt + 2] = 1;  // linker version 1.0
  Put32(out, opt + kOptSizeOfInitializedData, static_cast<uint32_t>(rawSize));
  Put32(out, opt + 24, kSectionRva);  // BaseOfData
  Put32(out, opt + 28, 0x10000000);   // ImageBase
  Put32(out, opt + kOptSectionAlignment, kSectionAlignment);
  Put32(out, opt + kOptFileAlignment, kFileAlignment);
  Put16(out, opt + 40, 4);  // operating system 4.0
  Put16(out, opt + 48, 4);  // subsystem 4.0
  Put32(out, opt + kOptSizeOfImage, static_cast<uint32_t>(imageSize));
  Put32(out, opt + kOptSizeOfHeaders, kHeadersSize);
  Put16(out, opt + 68, 2);         // Windows GUI subsystem
  Put16(out, opt + 70, 0x0100);    // NX compatible
  Put32(out, opt + 72, 0x100000);  // stack reserve
  Put32(out, opt + 76, 0x1000);    // stack commit
  Put32(out, opt + 80, 0x100000);  // heap reserve
  Put32(out, opt + 84, 0x1000);    // heap commit
  Put32(out, opt + kOptNumberOfRvaAndSizes32, kStandardDataDirectories);
  const uint32_t resourceDirectory =
      opt + kOptDataDirectories32 + kDirResource * kDataDirectorySize;
  Put32(out, resourceDirectory, kSectionRva);
  Put32(out, resourceDirectory + 4, static_cast<uint32_t>(sectionSize));

  out.replace(kSectionTable, 5, ".rsrc", 5);
  Put32(out, kSectionTable + kSecVirtualSize, static_cast<uint32_t>(sectionSize));
  Put32(out, kSectionTable + kSecVirtualAddress, kSectionRva);
  Put32(out, kSectionTable + kSecSizeOfRawData, static_cast<uint32_t>(rawSize));
  Put32(out, kSectionTable + kSecPointerToRawData, kHeadersSize);
  Put32(out, kSectionTable + kSecCharacteristics, kSectionInitializedData | kSectionMemRead);

  BuildSection(items, kSectionRva, &out, kHeadersSize);
  StoreChecksum(out, opt + kOptCheckSum);
  return out;
}

std::string UpdateResources(std::span<const uint8_t> bytes,
                            const std::vector<ResourceData>& resources) {
  const PeImage image(bytes);
  const HeaderLayout& layout = image.Layout();
  if (!image.Directory(kDirResource)) CannotUpdate("it has no resource directory entry");
  const uint32_t fileAlignment = layout.fileAlignment;
  const uint32_t sectionAlignment = layout.sectionAlignment;
  if (!IsPowerOfTwo(fileAlignment) || fileAlignment > 0x10000 || !IsPowerOfTwo(sectionAlignment) ||
      sectionAlignment < fileAlignment)
    CannotUpdate(
        Format("unusual alignments (file 0x%X, section 0x%X)", fileAlignment, sectionAlignment));

  const std::vector<Item> merged = MergeResources(image, resources);
  const TrailingData trailing = FindTrailingData(image, bytes);
  uint64_t contentSize = 0;
  std::optional<Placement> placement =
      PlaceInCurrentSection(image, merged, trailing.dataEnd, contentSize);
  std::string out(bytes.begin(), bytes.begin() + trailing.dataEnd);
  if (!placement) placement = AppendSection(image, out, merged, trailing, contentSize);
  const uint64_t newDataEnd = WriteSectionData(out, *placement, merged, contentSize, trailing);
  RelocateTrailingData(out, image, *placement, trailing, newDataEnd);
  FinishHeaders(out, image, *placement, contentSize);
  return out;
}

}  // namespace kx::pe

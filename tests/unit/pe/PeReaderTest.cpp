// The PE reader on fixtures linked by binutils: every resource, lookups, checksums, and golden
// and mutated corrupt files.
#include <gtest/gtest.h>

#include <functional>

#include "PeTestSupport.h"
#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "platform/pe/PeImage.h"
#include "platform/pe/VersionInfo.h"

namespace kx::test {
namespace {

using pe::PeImage;
using pe::ResName;

std::string Text(const pe::Resource* resource) {
  return resource == nullptr ? "<none>" : std::string(resource->data.begin(), resource->data.end());
}

struct Fixture {
  const char* file;
  bool pe32Plus;
  uint16_t machine;
};

class ReaderFixtureTest : public ::testing::TestWithParam<Fixture> {
 protected:
  std::string bytes_ = ReadPeFixture(GetParam().file);
  PeImage image_{Bytes(bytes_)};
};

TEST_P(ReaderFixtureTest, ListsEveryResourceInDirectoryOrder) {
  EXPECT_EQ(image_.IsPe32Plus(), GetParam().pe32Plus);
  EXPECT_EQ(image_.Machine(), GetParam().machine);
  const std::vector<std::string> expected = {
      "'MYTYPE'/'CUSTOM'/1033:6",
      "'MYTYPE'/7/1033:5",
      "3/1/1033:48",
      "6/1/1033:82",
      "10/'DATA'/1033:1000",
      "10/'KX_TEST'/1033:6",
      "10/'LOWERNAME'/1033:5",
      "10/101/1033:6",
      "10/102/1031:7",
      "10/102/1033:7",
      "14/'APPICON'/1033:20",
      "16/1/1033:352",
  };
  EXPECT_EQ(Listing(image_), expected);
}

TEST_P(ReaderFixtureTest, FindsResourcesByNameOrNumber) {
  constexpr uint16_t kRcData = os::ResType::RcData;
  EXPECT_EQ(Text(image_.Find(kRcData, std::string("KX_TEST"))), std::string("hello\0", 6));
  EXPECT_EQ(Text(image_.Find(kRcData, std::string("kx_Test"))), std::string("hello\0", 6));
  EXPECT_EQ(Text(image_.Find(kRcData, std::string("lowername"))), "lower");
  EXPECT_EQ(Text(image_.Find(kRcData, uint16_t{101})), std::string("\1\0\2\0\3\0", 6));
  EXPECT_EQ(Text(image_.Find(kRcData, std::string("#101"))), std::string("\1\0\2\0\3\0", 6));
  EXPECT_EQ(Text(image_.Find(std::string("#10"), uint16_t{101})), std::string("\1\0\2\0\3\0", 6));
  // Of two languages the first in the directory is taken.
  EXPECT_EQ(Text(image_.Find(kRcData, uint16_t{102})), "deutsch");
  EXPECT_EQ(Text(image_.Find(std::string("mytype"), std::string("custom"))), "custom");
  EXPECT_EQ(Text(image_.Find(std::string("MyType"), uint16_t{7})), "seven");

  const pe::Resource* data = image_.Find(kRcData, std::string("DATA"));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->data.size(), 1000u);
  for (size_t i = 0; i < data->data.size(); ++i)
    ASSERT_EQ(data->data[i], i % 251) << i;

  EXPECT_EQ(image_.Find(kRcData, std::string("MISSING")), nullptr);
  EXPECT_EQ(image_.Find(kRcData, uint16_t{7}), nullptr);                  // wrong type
  EXPECT_EQ(image_.Find(uint16_t{99}, std::string("KX_TEST")), nullptr);  // unknown type
  EXPECT_EQ(image_.Find(kRcData, std::string("#")), nullptr);
}

TEST_P(ReaderFixtureTest, ReadsTheFileVersion) {
  const pe::Resource* version = image_.Find(uint16_t{os::ResType::Version}, uint16_t{1});
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(pe::ParseFileVersion(version->data), (os::FileVersion{1, 2, 3, 4}));
}

TEST_P(ReaderFixtureTest, ChecksumMatchesTheLinkers) {
  const size_t field = image_.Layout().optionalHeader + 64;
  const uint32_t stored = LoadU32(&bytes_[field]);
  EXPECT_NE(stored, 0u);
  EXPECT_EQ(pe::ComputeChecksum(Bytes(bytes_), field), stored);
}

TEST_P(ReaderFixtureTest, MatchesWhatWrestoolLists) {
  const auto listing = WrestoolListing(PeFixturePath(GetParam().file));
  if (!listing) GTEST_SKIP() << "wrestool is not installed";
  EXPECT_EQ(*listing, ListingAsWrestoolShowsIt(image_));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderFixtureTest,
                         ::testing::Values(Fixture{"resonly.dll", false, 0x014C},
                                           Fixture{"resonly64.dll", true, 0x8664},
                                           Fixture{"withcode.dll", false, 0x014C}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

TEST(PeReaderTest, SectionsOfALinkedDll) {
  const std::string bytes = ReadPeFixture("withcode.dll");
  const PeImage image(Bytes(bytes));
  std::vector<std::string> names;
  for (const pe::Section& section : image.Sections())
    names.push_back(section.name);
  EXPECT_EQ(names, (std::vector<std::string>{".text", ".data", ".rdata", ".eh_fram", ".edata",
                                             ".idata", ".rsrc", ".reloc"}));
  const auto directory = image.Directory(2);
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->address, image.Sections()[6].virtualAddress);
  EXPECT_EQ(image.RvaToOffset(directory->address, 16), image.Sections()[6].rawOffset);
  EXPECT_FALSE(image.RvaToOffset(0x7FFF0000, 1));
  EXPECT_FALSE(image.Directory(16));
}

TEST(PeReaderTest, AnImageWithoutResourcesHasNone) {
  std::string bytes = ReadPeFixture("withcode.dll");
  const PeImage original(Bytes(bytes));
  std::fill_n(bytes.begin() + original.Layout().dataDirectories + 2 * 8, 8, '\0');
  const PeImage image(Bytes(bytes));
  EXPECT_TRUE(image.Resources().empty());
  EXPECT_EQ(image.Find(uint16_t{10}, std::string("KX_TEST")), nullptr);
}

TEST(PeReaderTest, LooksLikePeNeedsBothSignatures) {
  const std::string good = ReadPeFixture("resonly.dll");
  EXPECT_TRUE(pe::LooksLikePe(Bytes(good)));
  EXPECT_FALSE(pe::LooksLikePe(Bytes(good.substr(0, 63))));
  EXPECT_FALSE(pe::LooksLikePe(Bytes(std::string(200, '\0'))));
  std::string noPe = good;
  noPe[LoadU32(&good[0x3C])] = 'X';
  EXPECT_FALSE(pe::LooksLikePe(Bytes(noPe)));
  std::string farHeader = good;
  StoreU32(&farHeader[0x3C], 0xFFFFFFFE);
  EXPECT_FALSE(pe::LooksLikePe(Bytes(farHeader)));
}

void ExpectInvalid(const std::string& bytes, const std::string& fragment) {
  try {
    PeImage image(Bytes(bytes));
    ADD_FAILURE() << "parsed without error; expected: " << fragment;
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("Invalid PE image: ", 0), 0u) << e.what();
  }
}

TEST(PeReaderTest, GoldenCorruptFilesAreRejected) {
  ExpectInvalid(ReadPeFixture("truncated.dll"), "extends past the end of the file");
  ExpectInvalid(ReadPeFixture("loop.dll"), "reached twice");
  ExpectInvalid(ReadPeFixture("bigcount.dll"), "more than the section holds");
}

TEST(PeReaderTest, EveryTruncationIsRejected) {
  const std::string good = ReadPeFixture("resonly.dll");
  for (size_t length = 0; length < good.size(); ++length) {
    EXPECT_THROW(PeImage(Bytes(good.substr(0, length))), Exception) << length;
  }
}

// Positions inside resonly.dll's resource tree, found by walking it.
struct TreeOffsets {
  explicit TreeOffsets(const std::string& bytes) {
    const PeImage image(Bytes(bytes));
    layout = image.Layout();
    base = *image.RvaToOffset(image.Directory(2)->address, 16);
    rootEntry = base + 16;
    typeTable = base + (LoadU32(&bytes[rootEntry + 4]) & 0x7FFFFFFF);
    nameEntry = typeTable + 16;
    languageTable = base + (LoadU32(&bytes[nameEntry + 4]) & 0x7FFFFFFF);
    languageEntry = languageTable + 16;
    dataEntry = base + LoadU32(&bytes[languageEntry + 4]);
    typeName = base + (LoadU32(&bytes[rootEntry]) & 0x7FFFFFFF);
  }
  pe::HeaderLayout layout;
  size_t base, rootEntry, typeTable, nameEntry, languageTable, languageEntry, dataEntry, typeName;
};

TEST(PeReaderTest, MutatedHeadersAndTreesAreRejected) {
  const std::string good = ReadPeFixture("resonly.dll");
  const TreeOffsets at(good);
  ASSERT_NE(LoadU32(&good[at.rootEntry]) & 0x80000000, 0u) << "first type should be named";

  struct Case {
    const char* what;
    std::function<void(std::string&)> mutate;
    const char* fragment;
  };
  const std::vector<Case> cases = {
      {"MZ", [](std::string& b) { b[1] = 'X'; }, "no MZ signature"},
      {"e_lfanew", [](std::string& b) { StoreU32(&b[0x3C], 0xFFFFFFF0); }, "outside the file"},
      {"PE signature", [&](std::string& b) { b[at.layout.fileHeader - 4] = 'Q'; },
       "no PE signature"},
      {"magic", [&](std::string& b) { StoreU16(&b[at.layout.optionalHeader], 0x0999); },
       "magic 0x0999"},
      {"optional header size",
       [&](std::string& b) { StoreU16(&b[at.layout.fileHeader + 16], 0xFFFF); },
       "optional header lies outside"},
      {"small optional header",
       [&](std::string& b) { StoreU16(&b[at.layout.fileHeader + 16], 64); },
       "optional header is too small"},
      {"directory count",
       [&](std::string& b) { StoreU32(&b[at.layout.optionalHeader + 92], 1000); },
       "1000 data directories"},
      {"section count", [&](std::string& b) { StoreU16(&b[at.layout.fileHeader + 2], 0xFFFF); },
       "table of 65535 sections"},
      {"section raw size",
       [&](std::string& b) { StoreU32(&b[at.layout.sectionTable + 16], 0x7FFFFFFF); },
       "extends past the end"},
      {"resource RVA",
       [&](std::string& b) { StoreU32(&b[at.layout.dataDirectories + 16], 0x7FFF0000); },
       "outside every section"},
      {"type entry is data",
       [&](std::string& b) {
         StoreU32(&b[at.rootEntry + 4], LoadU32(&b[at.rootEntry + 4]) & 0xFFFF);
       },
       "data where a directory belongs"},
      {"type table outside", [&](std::string& b) { StoreU32(&b[at.rootEntry + 4], 0x8FFFFFF0); },
       "lies outside the resource section"},
      {"name entry is data",
       [&](std::string& b) {
         StoreU32(&b[at.nameEntry + 4], LoadU32(&b[at.nameEntry + 4]) & 0xFFFF);
       },
       "data where a directory belongs"},
      {"type name outside", [&](std::string& b) { StoreU32(&b[at.rootEntry], 0xFFFFFFF0); },
       "type name lies outside"},
      {"type name too long", [&](std::string& b) { StoreU16(&b[at.typeName], 0xFFFF); },
       "type name runs past"},
      {"language entry is a directory",
       [&](std::string& b) { StoreU32(&b[at.languageEntry + 4], 0x80000000); },
       "directory where data belongs"},
      {"language entry named", [&](std::string& b) { StoreU32(&b[at.languageEntry], 0x80000000); },
       "language entry has a name"},
      {"data entry outside",
       [&](std::string& b) { StoreU32(&b[at.languageEntry + 4], 0x7FFFFFF0); },
       "data entry of resource"},
      {"data RVA", [&](std::string& b) { StoreU32(&b[at.dataEntry], 0x10); },
       "lie outside the file's sections"},
      {"data size", [&](std::string& b) { StoreU32(&b[at.dataEntry + 4], 0xFFFFFFFF); },
       "4294967295 bytes"},
      {"self loop", [&](std::string& b) { StoreU32(&b[at.nameEntry + 4], 0x80000000); },
       "reached twice"},
      {"shared subtree",
       [&](std::string& b) {
         StoreU32(&b[at.typeTable + 16 + 8 + 4], LoadU32(&b[at.nameEntry + 4]));
       },
       "reached twice"},
      {"entry count", [&](std::string& b) { StoreU16(&b[at.typeTable + 14], 0x4000); }, "claims"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.mutate(bytes);
    ExpectInvalid(bytes, c.fragment);
  }
}

TEST(PeReaderTest, NameHelpers) {
  EXPECT_EQ(pe::NormalizeName(std::string("#42")), ResName(uint16_t{42}));
  EXPECT_EQ(pe::NormalizeName(std::string("#65535")), ResName(uint16_t{65535}));
  EXPECT_EQ(pe::NormalizeName(std::string("#65536")), ResName(std::string("#65536")));
  EXPECT_EQ(pe::NormalizeName(std::string("#4x")), ResName(std::string("#4x")));
  EXPECT_EQ(pe::NormalizeName(std::string("NAME")), ResName(std::string("NAME")));
  EXPECT_TRUE(pe::SameName(std::string("Kx_Storage"), std::string("KX_STORAGE")));
  EXPECT_FALSE(pe::SameName(std::string("10"), uint16_t{10}));
  EXPECT_TRUE(pe::SameName(std::string("#10"), uint16_t{10}));
  EXPECT_EQ(pe::NameToText(uint16_t{7}), "7");
}

}  // namespace
}  // namespace kx::test

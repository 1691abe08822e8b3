// The PE resource writer: resource-only DLLs and resource updates of linked DLLs, read back by
// our reader and listed by wrestool.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "PeTestSupport.h"
#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "platform/pe/PeImage.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/VersionInfo.h"
#include "support/TestSupport.h"

namespace kx::test {
namespace {

using pe::PeImage;
using pe::ResName;
using pe::ResourceData;

constexpr uint16_t kRcData = os::ResType::RcData;

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 7 + seed) % 253);
  return bytes;
}

std::string DataOf(const PeImage& image, const ResName& type, const ResName& name) {
  const pe::Resource* resource = image.Find(type, name);
  return resource == nullptr ? "<none>" : std::string(resource->data.begin(), resource->data.end());
}

// Checks what every image we write must satisfy: a valid checksum, aligned sections inside the
// file, and a SizeOfImage that covers every section.
void ExpectSoundImage(const std::string& bytes) {
  const PeImage image(Bytes(bytes));
  const pe::HeaderLayout& layout = image.Layout();
  const size_t checksumField = layout.optionalHeader + 64;
  EXPECT_EQ(LoadU32(&bytes[checksumField]), pe::ComputeChecksum(Bytes(bytes), checksumField));
  const uint32_t sizeOfImage = LoadU32(&bytes[layout.optionalHeader + 56]);
  EXPECT_EQ(sizeOfImage % layout.sectionAlignment, 0u);
  uint32_t previousEnd = 0;
  for (const pe::Section& section : image.Sections()) {
    EXPECT_EQ(section.virtualAddress % layout.sectionAlignment, 0u) << section.name;
    EXPECT_GE(section.virtualAddress, previousEnd) << section.name << " overlaps";
    previousEnd = section.virtualAddress + std::max(section.virtualSize, section.rawSize);
    EXPECT_LE(previousEnd, sizeOfImage) << section.name;
    EXPECT_EQ(section.rawOffset % layout.fileAlignment, 0u) << section.name;
  }
  const auto resources = image.Directory(2);
  ASSERT_TRUE(resources);
  if (resources->size != 0) {
    EXPECT_TRUE(image.RvaToOffset(resources->address, resources->size)) << "directory unmapped";
  }
}

std::vector<ResourceData> SampleResources() {
  return {
      {kRcData, std::string("KX_STORAGE"), 0, 0, Pattern(70000, 1)},
      {kRcData, std::string("dialogs"), 1033, 1252, "abc"},
      {kRcData, uint16_t{5}, 0, 0, ""},
      {kRcData, uint16_t{7}, 1033, 0, "english"},
      {kRcData, uint16_t{7}, 1031, 0, "deutsch"},
      {std::string("MyType"), std::string("#12"), 0, 0, "twelve"},
      {std::string("MyType"), std::string("Z_LAST"), 0, 0, "z"},
      {std::string("MyType"), std::string("A_FIRST"), 0, 0, "a"},
      {uint16_t{os::ResType::Version}, uint16_t{1}, 0, 0, pe::BuildVersionResource({3, 1, 4, 1})},
  };
}

TEST(ResourceDllTest, RoundTripsThroughTheReader) {
  const std::string dll = pe::BuildResourceDll(SampleResources());
  ExpectSoundImage(dll);
  const PeImage image(Bytes(dll));
  EXPECT_FALSE(image.IsPe32Plus());
  EXPECT_EQ(image.Machine(), 0x014C);
  EXPECT_EQ(LoadU16(&dll[image.Layout().fileHeader + 18]) & 0x2000, 0x2000) << "a DLL";
  ASSERT_EQ(image.Sections().size(), 1u);
  EXPECT_EQ(image.Sections()[0].name, ".rsrc");

  // Sorted as the loader searches: text names (upper case) before numbers, languages ascending.
  const std::vector<std::string> expected = {
      "'MYTYPE'/'A_FIRST'/0:1",
      "'MYTYPE'/'Z_LAST'/0:1",
      "'MYTYPE'/12/0:6",
      "10/'DIALOGS'/1033:3",
      "10/'KX_STORAGE'/0:70000",
      "10/5/0:0",
      "10/7/1031:7",
      "10/7/1033:7",
      "16/1/0:" + std::to_string(pe::BuildVersionResource({3, 1, 4, 1}).size()),
  };
  EXPECT_EQ(Listing(image), expected);
  EXPECT_EQ(DataOf(image, kRcData, std::string("kx_storage")), Pattern(70000, 1));
  EXPECT_EQ(DataOf(image, kRcData, std::string("Dialogs")), "abc");
  EXPECT_EQ(image.Find(kRcData, std::string("DIALOGS"))->codePage, 1252u);
  EXPECT_EQ(DataOf(image, kRcData, uint16_t{5}), "");
  EXPECT_EQ(DataOf(image, kRcData, uint16_t{7}), "deutsch");
  EXPECT_EQ(DataOf(image, std::string("mytype"), uint16_t{12}), "twelve");
  EXPECT_EQ(pe::ParseFileVersion(image.Find(uint16_t{16}, uint16_t{1})->data),
            (os::FileVersion{3, 1, 4, 1}));
  // Every resource starts on an 8-byte boundary of the section.
  for (const pe::Resource& resource : image.Resources()) {
    EXPECT_EQ((resource.data.data() - image.Bytes().data()) % 8, 0) << resource.data.size();
  }
}

TEST(ResourceDllTest, AnEmptyListGivesAValidDll) {
  const std::string dll = pe::BuildResourceDll({});
  ExpectSoundImage(dll);
  EXPECT_TRUE(PeImage(Bytes(dll)).Resources().empty());
}

TEST(ResourceDllTest, RejectsDuplicatesAndEmptyNames) {
  EXPECT_THROW(pe::BuildResourceDll({{kRcData, std::string("A"), 0, 0, "1"},
                                     {kRcData, std::string("a"), 0, 0, "2"}}),
               Exception);
  EXPECT_THROW(pe::BuildResourceDll(
                   {{kRcData, uint16_t{3}, 0, 0, "1"}, {kRcData, std::string("#3"), 0, 0, "2"}}),
               Exception);
  EXPECT_THROW(pe::BuildResourceDll({{kRcData, std::string(""), 0, 0, "1"}}), Exception);
  EXPECT_THROW(pe::BuildResourceDll({{std::string(""), uint16_t{1}, 0, 0, "1"}}), Exception);
  // The same name in two languages is no duplicate.
  EXPECT_NO_THROW(pe::BuildResourceDll(
      {{kRcData, std::string("A"), 1, 0, "1"}, {kRcData, std::string("a"), 2, 0, "2"}}));
}

TEST(ResourceDllTest, WrestoolListsWhatWeWrote) {
  TempDir dir;
  const std::string path = dir / "written.dll";
  WriteHostFile(path, pe::BuildResourceDll(SampleResources()));
  const auto listing = WrestoolListing(path);
  if (!listing) GTEST_SKIP() << "wrestool is not installed";
  EXPECT_EQ(*listing, ListingAsWrestoolShowsIt(PeImage(Bytes(ReadHostFile(path)))));
  EXPECT_EQ(WrestoolExtract(path, "10", "KX_STORAGE"), Pattern(70000, 1));
  EXPECT_EQ(WrestoolExtract(path, "10", "7", "1031"), "deutsch");
  EXPECT_EQ(WrestoolExtract(path, "10", "7", "1033"), "english");
}

// The resources of a setup module that kxpack adds to a stub.
std::vector<ResourceData> SetupResources(size_t storageSize) {
  return {
      {kRcData, std::string("KX_STORAGE"), 0, 0, Pattern(storageSize, 3)},
      {kRcData, std::string("DIALOGS"), 0, 0, Pattern(3000, 5)},
      {kRcData, std::string("CLIENT_DLL"), 0, 0, Pattern(5000, 9)},
      // Replaces the fixture's DATA.
      {kRcData, std::string("data"), 0, 0, "replaced"},
  };
}

// Every resource of `before` that `changes` does not name must be in `after`, byte for byte.
void ExpectKept(const PeImage& before, const PeImage& after,
                const std::vector<ResourceData>& changes) {
  for (const pe::Resource& old : before.Resources()) {
    const bool changed = std::any_of(changes.begin(), changes.end(), [&](const ResourceData& c) {
      return pe::SameName(c.type, old.type) && pe::SameName(c.name, old.name);
    });
    if (changed) continue;
    const auto found = std::find_if(
        after.Resources().begin(), after.Resources().end(), [&](const pe::Resource& r) {
          return pe::SameName(r.type, old.type) && pe::SameName(r.name, old.name) &&
                 r.language == old.language;
        });
    ASSERT_NE(found, after.Resources().end())
        << DescribeResource(old.type, old.name, old.language, old.data.size());
    EXPECT_TRUE(
        std::equal(old.data.begin(), old.data.end(), found->data.begin(), found->data.end()));
    EXPECT_EQ(found->codePage, old.codePage);
  }
}

// The raw bytes of every section except the resource sections are unchanged.
void ExpectOtherSectionsKept(const std::string& before, const std::string& after) {
  const PeImage a(Bytes(before)), b(Bytes(after));
  for (const pe::Section& section : a.Sections()) {
    if (section.name == ".rsrc") continue;
    const auto match = std::find_if(b.Sections().begin(), b.Sections().end(),
                                    [&](const pe::Section& s) { return s.name == section.name; });
    ASSERT_NE(match, b.Sections().end()) << section.name;
    EXPECT_EQ(match->virtualAddress, section.virtualAddress) << section.name;
    EXPECT_EQ(before.substr(section.rawOffset, section.rawSize),
              after.substr(match->rawOffset, match->rawSize))
        << section.name;
  }
}

struct UpdateCase {
  const char* file;
  size_t addedSections;  // 1 when the resources had to move to a new section
};

class UpdateFixtureTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateFixtureTest, AddsAndReplacesKeepingEverythingElse) {
  const UpdateCase& c = GetParam();
  const std::string original = ReadPeFixture(c.file);
  const std::vector<ResourceData> changes = SetupResources(100000);
  const std::string updated = pe::UpdateResources(Bytes(original), changes);
  ExpectSoundImage(updated);

  const PeImage before(Bytes(original)), after(Bytes(updated));
  EXPECT_EQ(after.IsPe32Plus(), before.IsPe32Plus());
  EXPECT_EQ(after.Sections().size(), before.Sections().size() + c.addedSections);
  EXPECT_GT(updated.size(), original.size() + 100000);
  ExpectKept(before, after, changes);
  ExpectOtherSectionsKept(original, updated);
  for (const ResourceData& change : changes)
    EXPECT_EQ(DataOf(after, change.type, change.name), change.data) << pe::NameToText(change.name);
  EXPECT_EQ(after.Resources().size(), before.Resources().size() + 3);

  TempDir dir;
  WriteHostFile(dir / "updated.dll", updated);
  const auto listing = WrestoolListing(dir / "updated.dll");
  if (listing) {
    EXPECT_EQ(*listing, ListingAsWrestoolShowsIt(after));
    EXPECT_EQ(WrestoolExtract(dir / "updated.dll", "10", "KX_STORAGE"), changes[0].data);
    EXPECT_EQ(WrestoolExtract(dir / "updated.dll", "10", "KX_TEST"), std::string("hello\0", 6));
  }

  // A second update of the result keeps the first one's resources.
  const std::vector<ResourceData> more = {{kRcData, std::string("KX_STORAGE"), 0, 0, "again"},
                                          {uint16_t{99}, uint16_t{1}, 0, 0, "new type"}};
  const std::string twice = pe::UpdateResources(Bytes(updated), more);
  ExpectSoundImage(twice);
  const PeImage second(Bytes(twice));
  ExpectKept(after, second, more);
  EXPECT_EQ(DataOf(second, kRcData, std::string("KX_STORAGE")), "again");
  EXPECT_EQ(DataOf(second, uint16_t{99}, uint16_t{1}), "new type");
  EXPECT_EQ(second.Sections().size(), after.Sections().size()) << "the new section is reused";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UpdateFixtureTest,
                         ::testing::Values(
                             // .rsrc is the last section: it grows where it is.
                             UpdateCase{"resonly.dll", 0}, UpdateCase{"resonly64.dll", 0},
                             // .reloc follows .rsrc: the larger tree goes into a new section.
                             UpdateCase{"withcode.dll", 1}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// A resource given by its size and a function that fills it gives the same image as the same
// bytes given directly, in a new DLL and in each kind of update.
TEST(ResourceFillTest, FilledResourcesGiveTheSameImageAsDirectOnes) {
  const std::string big = Pattern(90001, 3);
  int calls = 0;
  std::vector<ResourceData> direct = SampleResources();
  direct[0].data = big;
  std::vector<ResourceData> filled = SampleResources();
  filled[0].data.clear();
  filled[0].size = big.size();
  filled[0].fill = [&](std::span<char> to) {
    ++calls;
    ASSERT_EQ(to.size(), big.size());
    std::copy(big.begin(), big.end(), to.begin());
  };
  EXPECT_EQ(pe::BuildResourceDll(filled), pe::BuildResourceDll(direct));
  EXPECT_EQ(calls, 1);
  for (const char* fixture : {"resonly.dll", "withcode.dll"}) {
    SCOPED_TRACE(fixture);
    const std::string original = ReadPeFixture(fixture);
    calls = 0;
    EXPECT_EQ(pe::UpdateResources(Bytes(original), filled),
              pe::UpdateResources(Bytes(original), direct));
    EXPECT_EQ(calls, 1);
  }
}

TEST(UpdateResourcesTest, RewritesInPlaceWhenTheTreeFits) {
  // DATA shrinks from 1000 bytes to 8, which leaves room for a small KX_STORAGE.
  const std::string original = ReadPeFixture("withcode.dll");
  const std::vector<ResourceData> changes = {
      {kRcData, std::string("DATA"), 0, 0, "replaced"},
      {kRcData, std::string("KX_STORAGE"), 0, 0, Pattern(600, 8)}};
  const std::string updated = pe::UpdateResources(Bytes(original), changes);
  ExpectSoundImage(updated);
  const PeImage before(Bytes(original)), after(Bytes(updated));
  EXPECT_EQ(updated.size(), original.size());
  EXPECT_EQ(after.Sections().size(), before.Sections().size());
  ExpectKept(before, after, changes);
  ExpectOtherSectionsKept(original, updated);
  EXPECT_EQ(DataOf(after, kRcData, std::string("KX_STORAGE")), Pattern(600, 8));
  EXPECT_EQ(DataOf(after, kRcData, std::string("DATA")), "replaced");
  EXPECT_EQ(updated.substr(before.Sections()[7].rawOffset),
            original.substr(before.Sections()[7].rawOffset))
      << ".reloc stays where it was";
}

TEST(UpdateResourcesTest, ReplacesEveryLanguageOfAResource) {
  const std::string original = ReadPeFixture("resonly.dll");
  const std::string updated =
      pe::UpdateResources(Bytes(original), {{kRcData, uint16_t{102}, 0, 0, "neutral"}});
  const PeImage image(Bytes(updated));
  const auto count =
      std::count_if(image.Resources().begin(), image.Resources().end(),
                    [](const pe::Resource& r) { return pe::SameName(r.name, uint16_t{102}); });
  EXPECT_EQ(count, 1);
  EXPECT_EQ(DataOf(image, kRcData, uint16_t{102}), "neutral");
  EXPECT_EQ(image.Find(kRcData, uint16_t{102})->language, 0);
}

TEST(UpdateResourcesTest, KeepsStoredNamesExactly) {
  // A lower-case name with a letter outside Latin-1, as another tool might have stored it.
  std::string original = ReadPeFixture("resonly.dll");
  std::string stored;
  for (char c : std::string("LOWERNAME"))
    AppendU16(stored, static_cast<uint8_t>(c));
  const size_t at = original.find(stored);
  ASSERT_NE(at, std::string::npos);
  const std::u16string name = u"lower\u0416ame";
  for (size_t i = 0; i < name.size(); ++i)
    StoreU16(&original[at + 2 * i], name[i]);

  const std::string updated =
      pe::UpdateResources(Bytes(original), {{kRcData, std::string("KX_STORAGE"), 0, 0, "x"}});
  const PeImage image(Bytes(updated));
  const auto found = std::find_if(image.Resources().begin(), image.Resources().end(),
                                  [&](const pe::Resource& r) { return r.storedName == name; });
  ASSERT_NE(found, image.Resources().end());
  EXPECT_EQ(std::string(found->data.begin(), found->data.end()), "lower");
  EXPECT_EQ(found->name, ResName(std::string("lower?ame")));
  EXPECT_EQ(DataOf(image, kRcData, std::string("LOWER?AME")), "lower");
}

TEST(UpdateResourcesTest, AddsResourcesToAnImageWithoutAny) {
  std::string original = ReadPeFixture("withcode.dll");
  const PeImage layout(Bytes(original));
  std::fill_n(original.begin() + layout.Layout().dataDirectories + 2 * 8, 8, '\0');
  const std::string updated =
      pe::UpdateResources(Bytes(original), {{kRcData, std::string("KX_STORAGE"), 0, 0, "x"}});
  ExpectSoundImage(updated);
  const PeImage image(Bytes(updated));
  EXPECT_EQ(image.Sections().size(), layout.Sections().size() + 1);
  EXPECT_EQ(Listing(image), std::vector<std::string>{"10/'KX_STORAGE'/0:1"});
  ExpectOtherSectionsKept(original, updated);
}

TEST(UpdateResourcesTest, KeepsTrailingDataAndMovesTheSymbolPointer) {
  const std::string fixture = ReadPeFixture("resonly.dll");
  const PeImage layout(Bytes(fixture));
  const std::string trailer = "TRAILING-DATA-0123456789";
  std::string original = fixture + trailer;
  StoreU32(&original[layout.Layout().fileHeader + 8], static_cast<uint32_t>(fixture.size()));

  const std::string updated = pe::UpdateResources(
      Bytes(original), {{kRcData, std::string("KX_STORAGE"), 0, 0, Pattern(20000, 4)}});
  ExpectSoundImage(updated);
  ASSERT_GT(updated.size(), original.size());
  EXPECT_EQ(updated.substr(updated.size() - trailer.size()), trailer);
  EXPECT_EQ(LoadU32(&updated[layout.Layout().fileHeader + 8]), updated.size() - trailer.size());
}

TEST(UpdateResourcesTest, DropsAStaleSignature) {
  const std::string fixture = ReadPeFixture("resonly.dll");
  const PeImage layout(Bytes(fixture));
  const std::string signature(16, 'S');
  std::string original = fixture + signature;
  const size_t directory = layout.Layout().dataDirectories + 4 * 8;
  StoreU32(&original[directory], static_cast<uint32_t>(fixture.size()));
  StoreU32(&original[directory + 4], 16);

  const std::string updated =
      pe::UpdateResources(Bytes(original), {{kRcData, std::string("KX_STORAGE"), 0, 0, "x"}});
  ExpectSoundImage(updated);
  EXPECT_EQ(LoadU64(&updated[directory]), 0u);
  EXPECT_EQ(updated.find(signature), std::string::npos);
}

TEST(UpdateResourcesTest, ReportsImagesThatCannotTakeANewSection) {
  const std::string fixture = ReadPeFixture("withcode.dll");
  const PeImage layout(Bytes(fixture));
  const size_t slot = layout.Layout().sectionTable + layout.Sections().size() * 40;
  const std::vector<ResourceData> big = {
      {kRcData, std::string("KX_STORAGE"), 0, 0, Pattern(100000, 2)}};

  std::string noRoom = fixture;
  StoreU32(&noRoom[layout.Layout().optionalHeader + 60], static_cast<uint32_t>(slot + 20));
  EXPECT_THROW(pe::UpdateResources(Bytes(noRoom), big), Exception);

  std::string inUse = fixture;
  inUse[slot + 3] = 'x';
  EXPECT_THROW(pe::UpdateResources(Bytes(inUse), big), Exception);

  std::string oddAlignment = fixture;
  StoreU32(&oddAlignment[layout.Layout().optionalHeader + 36], 0x300);
  EXPECT_THROW(pe::UpdateResources(Bytes(oddAlignment), big), Exception);

  EXPECT_THROW(pe::UpdateResources(Bytes(ReadPeFixture("loop.dll")), big), Exception);
  EXPECT_THROW(pe::UpdateResources(Bytes(std::string("MZ")), big), Exception);
}

}  // namespace
}  // namespace kx::test

// Version resources: reading the fixed file version, building minimal resources, and rejecting
// malformed ones.
#include <gtest/gtest.h>

#include <functional>

#include "PeTestSupport.h"
#include "base/LittleEndian.h"
#include "platform/pe/VersionInfo.h"

namespace kx::test {
namespace {

using os::FileVersion;

class VersionRoundTripTest : public ::testing::TestWithParam<FileVersion> {};

TEST_P(VersionRoundTripTest, BuiltResourceGivesItsVersionBack) {
  const std::string resource = pe::BuildVersionResource(GetParam());
  EXPECT_EQ(resource.size() % 4, 0u);
  EXPECT_EQ(LoadU16(resource.data()), resource.size());
  EXPECT_EQ(pe::ParseFileVersion(Bytes(resource)), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionRoundTripTest,
                         ::testing::Values(FileVersion{0, 0, 0, 0}, FileVersion{1, 2, 3, 4},
                                           FileVersion{4, 0, 950, 1},
                                           FileVersion{65535, 65535, 65535, 65535}));

std::string Utf16(const std::string& text) {
  std::string out;
  for (char c : text)
    AppendU16(out, static_cast<uint8_t>(c));
  return out;
}

TEST(VersionInfoTest, BuiltResourceCarriesItsStrings) {
  const std::string resource =
      pe::BuildVersionResource({2, 0, 1, 7}, {{"FileDescription", "Demo library"}});
  EXPECT_NE(resource.find(Utf16("FileDescription")), std::string::npos);
  EXPECT_NE(resource.find(Utf16("Demo library")), std::string::npos);
  EXPECT_NE(resource.find(Utf16("2.0.1.7")), std::string::npos) << "FileVersion added";
  EXPECT_NE(resource.find(Utf16("Translation")), std::string::npos);

  const std::string own = pe::BuildVersionResource({2, 0, 1, 7}, {{"FileVersion", "2.0 beta"}});
  EXPECT_NE(own.find(Utf16("2.0 beta")), std::string::npos);
  EXPECT_EQ(own.find(Utf16("2.0.1.7")), std::string::npos) << "the caller's text is kept";
}

TEST(VersionInfoTest, MalformedResourcesGiveNothing) {
  const std::string good = pe::BuildVersionResource({1, 2, 3, 4});
  struct Case {
    const char* what;
    std::function<std::string()> make;
  };
  const std::vector<Case> cases = {
      {"empty", [] { return std::string(); }},
      {"header only", [&] { return good.substr(0, 6); }},
      {"length beyond the data", [&] { return good.substr(0, good.size() - 4); }},
      {"length below the header",
       [&] {
         std::string b = good;
         StoreU16(&b[0], 4);
         return b;
       }},
      {"wrong key",
       [&] {
         std::string b = good;
         b[6] = 'X';
         return b;
       }},
      {"key without terminator",
       [&] {
         std::string b = good.substr(0, 36);
         StoreU16(&b[0], 36);
         return b;
       }},
      {"short value",
       [&] {
         std::string b = good;
         StoreU16(&b[2], 20);
         return b;
       }},
      {"value cut off",
       [&] {
         std::string b = good.substr(0, 60);
         StoreU16(&b[0], 60);
         return b;
       }},
      {"bad signature",
       [&] {
         std::string b = good;
         b[40] = 0;
         return b;
       }},
  };
  ASSERT_TRUE(pe::ParseFileVersion(Bytes(good)));
  for (const Case& c : cases) {
    const std::string bytes = c.make();
    EXPECT_FALSE(pe::ParseFileVersion(Bytes(bytes))) << c.what;
  }
}

}  // namespace
}  // namespace kx::test

// Stand-ins of built-in programs: what a stand-in module carries, and which modules are not one.
#include <gtest/gtest.h>

#include "PeTestSupport.h"
#include "base/KxError.h"
#include "platform/pe/PeImage.h"
#include "platform/pe/ProgramStandIn.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/VersionInfo.h"

namespace kx::test {
namespace {

TEST(ProgramStandInTest, NamesItsProgramAndCarriesItsVersion) {
  const std::string module = pe::BuildProgramStandIn("riVadivu", {1, 2, 3, 0}, "Uninstaller");
  EXPECT_EQ(pe::ProgramStandInName(Bytes(module)), "riVadivu");
  const pe::PeImage image(Bytes(module));
  const pe::Resource* version =
      image.Find(static_cast<uint16_t>(os::ResType::Version), static_cast<uint16_t>(1));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(pe::ParseFileVersion(version->data), (os::FileVersion{1, 2, 3, 0}));
}

TEST(ProgramStandInTest, OtherModulesAndBadNamesAreNoStandIns) {
  const auto withName = [](const std::string& name) {
    return pe::BuildResourceDll({{static_cast<uint16_t>(os::ResType::RcData),
                                  std::string(pe::kStandInResource), 0, 0, name}});
  };
  EXPECT_EQ(pe::ProgramStandInName(Bytes(withName("tool-2.1_x"))), "tool-2.1_x");
  for (const char* name : {"", "../kxtool", "sub/tool", ".hidden", "a b", "x\\y"}) {
    EXPECT_FALSE(pe::ProgramStandInName(Bytes(withName(name)))) << name;
    EXPECT_THROW(pe::BuildProgramStandIn(name, {}, ""), Exception) << name;
  }
  const std::string plain = pe::BuildResourceDll(
      {{static_cast<uint16_t>(os::ResType::RcData), std::string("KX_STORAGE"), 0, 0, "x"}});
  EXPECT_FALSE(pe::ProgramStandInName(Bytes(plain)));
  EXPECT_FALSE(pe::ProgramStandInName(Bytes(std::string("MZ not really"))));
  EXPECT_FALSE(pe::ProgramStandInName(Bytes(std::string())));
}

}  // namespace
}  // namespace kx::test

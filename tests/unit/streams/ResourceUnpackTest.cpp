// ExtractResourceToFile: a packed RCDATA resource of a module unpacked into a file.
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "base/KxError.h"
#include "base/Stream.h"
#include "platform/Modules.h"
#include "platform/pe/ResourceWriter.h"
#include "streams/Unpack.h"
#include "streams/ZLibStreams.h"
#include "streams/qvStream.h"
#include "support/TestSupport.h"

namespace kx {
namespace {

class ResourceUnpackTest : public test::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    UseHostPaths();  // the module and the targets in the test's host folder
  }
  // A resource-only module with the packed payload as DIALOGS, an encrypted packed one as
  // CLIENT_DLL and a damaged one as BROKEN.
  std::optional<os::Module> MakeModule() {
    TMemoryStream packed;
    {
      TCompressionStream z(TCompressionLevel::Max, packed);
      z.WriteString(payload_);
    }
    TMemoryStream plain(packed.Bytes()), encrypted;
    encryptedLength_ = EncryptBody(plain, encrypted, "pw").encryptedLength;
    std::vector<pe::ResourceData> resources = {
        {uint16_t{os::ResType::RcData}, std::string("DIALOGS"), 0, 0, packed.Bytes()},
        {uint16_t{os::ResType::RcData}, std::string("CLIENT_DLL"), 0, 0, encrypted.Bytes()},
        {uint16_t{os::ResType::RcData}, std::string("BROKEN"), 0, 0,
         packed.Bytes().substr(0, packed.Bytes().size() / 2)},
    };
    test::WriteHostFile(dir_ / "res.dll", pe::BuildResourceDll(resources));
    return os::Module::LoadAsData(dir_ / "res.dll");
  }

  const std::string payload_ = test::SampleData(90000, 8);
  uint32_t encryptedLength_ = 0;
};

TEST_F(ResourceUnpackTest, UnpacksPackedAndEncryptedResources) {
  auto module = MakeModule();
  ASSERT_TRUE(module.has_value());
  const std::string target = dir_ / "ResLib.Dll";
  test::WriteHostFile(target, "an older, longer file that is truncated first");
  EXPECT_TRUE(ExtractResourceToFile(*module, "DIALOGS", target, TBodyFormat{true, 0}, ""));
  EXPECT_EQ(test::ReadHostFile(target), payload_);
  EXPECT_TRUE(ExtractResourceToFile(*module, "client_dll", dir_ / "client.dll",
                                    TBodyFormat{true, encryptedLength_}, "pw"));
  EXPECT_EQ(test::ReadHostFile(dir_ / "client.dll"), payload_);
}

TEST_F(ResourceUnpackTest, MissingOrDamagedResources) {
  auto module = MakeModule();
  ASSERT_TRUE(module.has_value());
  try {
    ExtractResourceToFile(*module, "NOPE", dir_ / "x.dll", TBodyFormat{true, 0}, "");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Resource NOPE not found");
  }
  EXPECT_FALSE(test::HostExists(dir_ / "x.dll"));
  EXPECT_THROW(ExtractResourceToFile(*module, "BROKEN", dir_ / "y.dll", TBodyFormat{true, 0}, ""),
               ECompressionError);
  EXPECT_FALSE(test::HostExists(dir_ / "y.dll"));
}

}  // namespace
}  // namespace kx

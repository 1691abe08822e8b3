// Modules on Linux: PE files read as data, shared objects with hooks and server entry points,
// built-in modules, the program's own module, and file versions.
#include <gtest/gtest.h>

#include <cstring>

#include "PeTestSupport.h"
#include "platform/Modules.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/pe/VersionInfo.h"
#include "platform/posix/BuiltinModules.h"
#include "platform/posix/Prefix.h"
#include "support/TestSupport.h"

namespace kx::test {
namespace {

using os::FileVersion;
using os::Module;
using os::ResName;

constexpr int kRcData = os::ResType::RcData;

std::string Text(const std::optional<std::span<const uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

std::string HookModule() {
  return std::string(KX_BIN_DIR) + "/hooktest.so";
}

class ModulesTest : public PrefixTest {
 protected:
  // A resource DLL written by our writer, placed in the prefix.
  void WriteSetupDll(const std::string& windowsPath) {
    WriteHostFile(Host(windowsPath),
                  pe::BuildResourceDll({
                      {uint16_t{kRcData}, std::string("KX_STORAGE"), 0, 0, "archive bytes"},
                      {uint16_t{kRcData}, uint16_t{300}, 0, 0, "numbered"},
                      {uint16_t{os::ResType::Dialog}, std::string("DLG_CONFIRM"), 0, 0, "dlg"},
                  }));
  }
};

TEST_F(ModulesTest, LoadAsDataFindsResources) {
  WriteSetupDll("C:\\Setup\\Setup.exe");
  std::optional<Module> module = Module::LoadAsData("c:\\SETUP\\setup.EXE");
  ASSERT_TRUE(module);
  EXPECT_EQ(Text(module->FindResource(std::string("kx_storage"), kRcData)), "archive bytes");
  EXPECT_EQ(Text(module->FindResource(uint16_t{300}, kRcData)), "numbered");
  EXPECT_EQ(Text(module->FindResource(std::string("#300"), kRcData)), "numbered");
  EXPECT_EQ(Text(module->FindResource(std::string("DLG_CONFIRM"), os::ResType::Dialog)), "dlg");
  EXPECT_FALSE(module->FindResource(std::string("DLG_CONFIRM"), kRcData));
  EXPECT_FALSE(module->FindResource(std::string("DIALOGS"), kRcData));
  EXPECT_FALSE(module->FindResource(std::string("KX_STORAGE"), 0x10000));
  EXPECT_EQ(module->GetProcAddress("DllRegisterServer"), nullptr);

  // The bytes belong to the module, wherever it moves.
  const auto bytes = module->FindResource(std::string("KX_STORAGE"), kRcData);
  Module moved = std::move(*module);
  module.reset();
  EXPECT_EQ(Text(bytes), "archive bytes");
  EXPECT_EQ(Text(moved.FindResource(std::string("KX_STORAGE"), kRcData)), "archive bytes");
}

TEST_F(ModulesTest, LoadAsDataRefusesWhatIsNoPeImage) {
  WriteHostFile(Host("C:\\text.dll"), "MZ but nothing else");
  WriteHostFile(Host("C:\\empty.dll"), "");
  WriteHostFile(Host("C:\\loop.dll"), ReadPeFixture("loop.dll"));
  EXPECT_FALSE(Module::LoadAsData("C:\\text.dll"));
  EXPECT_FALSE(Module::LoadAsData("C:\\empty.dll"));
  EXPECT_FALSE(Module::LoadAsData("C:\\loop.dll"));
  EXPECT_FALSE(Module::LoadAsData("C:\\missing.dll"));
  EXPECT_FALSE(Module::LoadAsData("C:\\Windows"));
  EXPECT_FALSE(Module::LoadAsData(HookModule())) << "a shared object has no PE resources";
}

TEST_F(ModulesTest, LoadedSharedObjectRunsHooksAndServerEntries) {
  UseHostPaths();  // the shared object is built beside the tests
  std::optional<Module> module = Module::Load(HookModule());
  ASSERT_TRUE(module);
  EXPECT_EQ(module->GetProcAddress("NoSuchExport"), nullptr);
  EXPECT_FALSE(module->FindResource(std::string("KX_STORAGE"), kRcData));

  char buffer[261] = "";
  void* accept = module->GetProcAddress("HookAccept");
  void* veto = module->GetProcAddress("HookVeto");
  void* setFolder = module->GetProcAddress("HookSetFolder");
  void* rewrite = module->GetProcAddress("HookRewrite");
  ASSERT_TRUE(accept && veto && setFolder && rewrite);
  EXPECT_TRUE(os::CallHook(accept, buffer));
  EXPECT_FALSE(os::CallHook(veto, buffer));
  EXPECT_FALSE(os::CallHook(rewrite, buffer)) << "empty buffer";
  EXPECT_TRUE(os::CallHook(setFolder, buffer));
  EXPECT_STREQ(buffer, "C:\\Plugin Folder");
  std::strcpy(buffer, "c:\\target\\file.txt");
  EXPECT_TRUE(os::CallHook(rewrite, buffer));
  EXPECT_STREQ(buffer, "C:\\target\\file.txt");

  void* reg = module->GetProcAddress("DllRegisterServer");
  void* unreg = module->GetProcAddress("DllUnregisterServer");
  ASSERT_TRUE(reg && unreg);
  EXPECT_EQ(os::CallServerEntry(reg), 0);
  EXPECT_EQ(os::CallServerEntry(unreg), static_cast<int32_t>(0x80004005));
}

TEST_F(ModulesTest, LoadOfAWindowsPathInThePrefix) {
  WriteHostFile(Host("C:\\Program Files\\App\\server.so"), ReadHostFile(HookModule()));
  std::optional<Module> module = Module::Load("C:\\PROGRAM FILES\\App\\Server.so");
  ASSERT_TRUE(module);
  EXPECT_NE(module->GetProcAddress("DllRegisterServer"), nullptr);
}

TEST_F(ModulesTest, LoadFailsForMissingAndForeignFiles) {
  WriteHostFile(Host("C:\\notes.txt"), "not a module");
  EXPECT_FALSE(Module::Load("C:\\missing.dll"));
  EXPECT_FALSE(Module::Load("C:\\notes.txt"));
  EXPECT_FALSE(Module::Load("nosuchmodule.dll"));
}

TEST_F(ModulesTest, LoadOfAPeFileGivesItsResourcesButNoCode) {
  WriteSetupDll("C:\\Temp\\ResLib.Dll");
  std::optional<Module> module = Module::Load("C:\\Temp\\ResLib.Dll");
  ASSERT_TRUE(module);
  EXPECT_EQ(Text(module->FindResource(std::string("DLG_CONFIRM"), os::ResType::Dialog)), "dlg");
  EXPECT_EQ(module->GetProcAddress("DllRegisterServer"), nullptr);
}

int answer = 42;
void* LookupFake(const char* name) {
  return std::strcmp(name, "Answer") == 0 ? &answer : nullptr;
}

TEST_F(ModulesTest, BuiltinModulesAreFoundByFileName) {
  os::posix::RegisterBuiltinModule("KxFake.dll", &LookupFake);
  for (const char* path :
       {"kxfake.dll", "C:\\Windows\\System32\\KXFAKE.DLL", "/any/where/kxFake.dll"}) {
    std::optional<Module> module = Module::Load(path);
    ASSERT_TRUE(module) << path;
    EXPECT_EQ(module->GetProcAddress("Answer"), &answer) << path;
    EXPECT_EQ(module->GetProcAddress("Other"), nullptr) << path;
    EXPECT_FALSE(module->FindResource(std::string("KX_STORAGE"), kRcData));
  }
  EXPECT_FALSE(Module::Load("kxfake.dll.so"));
}

// Points the program image at a file for one test and back at the real program afterwards.
class ProgramImageGuard {
 public:
  ~ProgramImageGuard() { os::posix::SetProgramImage(""); }
};

TEST_F(ModulesTest, SelfFollowsTheProgramImage) {
  ProgramImageGuard guard;
  // The test program is an ELF file: no resources.
  EXPECT_FALSE(Module::Self().FindResource(std::string("KX_STORAGE"), kRcData));

  WriteSetupDll("C:\\Setup\\first.exe");
  WriteHostFile(Host("C:\\Setup\\second.exe"),
                pe::BuildResourceDll(
                    {{uint16_t{kRcData}, std::string("KX_STORAGE"), 0, 0, "second archive"}}));
  os::posix::SetProgramImage(Host("C:\\Setup\\first.exe"));
  const auto first = Module::Self().FindResource(std::string("KX_STORAGE"), kRcData);
  EXPECT_EQ(Text(first), "archive bytes");
  os::posix::SetProgramImage(Host("C:\\Setup\\second.exe"));
  EXPECT_EQ(Text(Module::Self().FindResource(std::string("KX_STORAGE"), kRcData)),
            "second archive");
  EXPECT_EQ(Text(first), "archive bytes") << "earlier bytes stay valid";
  os::posix::SetProgramImage("");
  EXPECT_FALSE(Module::Self().FindResource(std::string("KX_STORAGE"), kRcData));
}

TEST_F(ModulesTest, GetFileVersionReadsTheVersionResource) {
  using pe::ResourceData;
  const uint16_t version = os::ResType::Version;
  WriteHostFile(Host("C:\\v.dll"),
                pe::BuildResourceDll(
                    {{version, uint16_t{1}, 1033, 0, pe::BuildVersionResource({2, 5, 0, 17})}}));
  WriteHostFile(
      Host("C:\\other-id.dll"),
      pe::BuildResourceDll({{version, uint16_t{7}, 0, 0, pe::BuildVersionResource({3, 0, 0, 1})}}));
  WriteHostFile(Host("C:\\none.dll"),
                pe::BuildResourceDll({{uint16_t{kRcData}, uint16_t{1}, 0, 0, "x"}}));
  WriteHostFile(Host("C:\\bad.dll"),
                pe::BuildResourceDll({{version, uint16_t{1}, 0, 0, "not a version"}}));
  WriteHostFile(Host("C:\\text.dll"), "plain text");
  WriteHostFile(Host("C:\\fixture.dll"), ReadPeFixture("resonly.dll"));

  EXPECT_EQ(os::GetFileVersion("C:\\v.dll"), (FileVersion{2, 5, 0, 17}));
  EXPECT_EQ(os::GetFileVersion("C:\\other-id.dll"), (FileVersion{3, 0, 0, 1}));
  EXPECT_EQ(os::GetFileVersion("C:\\fixture.dll"), (FileVersion{1, 2, 3, 4}));
  EXPECT_FALSE(os::GetFileVersion("C:\\none.dll"));
  EXPECT_FALSE(os::GetFileVersion("C:\\bad.dll"));
  EXPECT_FALSE(os::GetFileVersion("C:\\text.dll"));
  EXPECT_FALSE(os::GetFileVersion("C:\\missing.dll"));
  EXPECT_FALSE(os::GetFileVersion(HookModule()));
}

}  // namespace
}  // namespace kx::test

// Modules on Windows: resources of the program and of data-file modules, version resources,
// entry points and the plug-in calling conventions.
#include <gtest/gtest.h>

#include "WineSupport.h"
#include "platform/Files.h"
#include "platform/Modules.h"

namespace kx::wine {
namespace {

using os::Module;

std::string Text(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string HookModulePath() {
  return ProgramFolder() + "\\kxwine_hooks.dll";
}

TEST(Win32Modules, ResourcesOfTheProgramByTextAndNumber) {
  for (Module* module : {&Module::Self()}) {
    const auto named = module->FindResource(std::string("kx_Test_Data"), os::ResType::RcData);
    ASSERT_TRUE(named) << "names match without regard to case";
    EXPECT_EQ(Text(*named).substr(0, 11), "kx-resource");
    const auto numbered = module->FindResource(uint16_t{101}, os::ResType::RcData);
    ASSERT_TRUE(numbered);
    EXPECT_EQ(Text(*numbered).substr(0, 8), "numbered");
    EXPECT_FALSE(module->FindResource(std::string("MISSING"), os::ResType::RcData));
    EXPECT_FALSE(module->FindResource(uint16_t{101}, os::ResType::Dialog));
    EXPECT_FALSE(module->FindResource(uint16_t{101}, 0x10000));
  }
}

TEST(Win32Modules, DataFileModulesServeResourcesOnly) {
  std::optional<Module> data = Module::LoadAsData(ProgramPath());
  ASSERT_TRUE(data);
  const auto named = data->FindResource(std::string("KX_TEST_DATA"), os::ResType::RcData);
  ASSERT_TRUE(named);
  EXPECT_EQ(Text(*named).substr(0, 11), "kx-resource");
  EXPECT_EQ(data->GetProcAddress("main"), nullptr);
  EXPECT_FALSE(Module::LoadAsData(ProgramFolder() + "\\missing.dll"));
  TempFolder dir;
  WriteWholeFile(dir / "text.dll", "not a module");
  EXPECT_FALSE(Module::LoadAsData(dir / "text.dll"));
  EXPECT_FALSE(Module::Load(dir / "text.dll"));
}

TEST(Win32Modules, FileVersionOfTheVersionResource) {
  const std::optional<os::FileVersion> version = os::GetFileVersion(ProgramPath());
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, (os::FileVersion{1, 2, 3, 4}));
  EXPECT_FALSE(os::GetFileVersion(HookModulePath())) << "a module without a version resource";
  EXPECT_FALSE(os::GetFileVersion(ProgramFolder() + "\\missing.dll"));
}

TEST(Win32Modules, HooksTakeTheBufferInEaxAndAnswerInAl) {
  std::optional<Module> hooks = Module::Load(HookModulePath());
  ASSERT_TRUE(hooks) << HookModulePath();
  void* upper = hooks->GetProcAddress("UpperFirst");
  ASSERT_NE(upper, nullptr);
  char buffer[] = "abc";
  EXPECT_TRUE(os::CallHook(upper, buffer));
  EXPECT_STREQ(buffer, "Abc");
  char veto[] = "xyz";
  EXPECT_FALSE(os::CallHook(upper, veto));
  EXPECT_STREQ(veto, "xyz");
  if (void* falseInAl = hooks->GetProcAddress("FalseInAl")) {
    EXPECT_FALSE(os::CallHook(falseInAl, buffer)) << "only AL carries the answer";
  }
  EXPECT_EQ(hooks->GetProcAddress("Missing"), nullptr);
  EXPECT_FALSE(Module::Load(ProgramFolder() + "\\missing.dll"));
}

TEST(Win32Modules, ServerEntriesReturnTheirResult) {
  std::optional<Module> hooks = Module::Load(HookModulePath());
  ASSERT_TRUE(hooks);
  void* registerServer = hooks->GetProcAddress("DllRegisterServer");
  void* unregisterServer = hooks->GetProcAddress("DllUnregisterServer");
  ASSERT_NE(registerServer, nullptr);
  ASSERT_NE(unregisterServer, nullptr);
  EXPECT_EQ(os::CallServerEntry(registerServer), 0);
  EXPECT_EQ(static_cast<uint32_t>(os::CallServerEntry(unregisterServer)), 0x80004005u);
}

TEST(Win32Modules, SystemModulesExportTheirEntryPoints) {
  std::optional<Module> kernel = Module::Load("kernel32.dll");
  ASSERT_TRUE(kernel);
  EXPECT_NE(kernel->GetProcAddress("GetTickCount"), nullptr);
  EXPECT_EQ(kernel->GetProcAddress(nullptr), nullptr);
  Module moved = std::move(*kernel);
  EXPECT_NE(moved.GetProcAddress("GetTickCount"), nullptr);
}

}  // namespace
}  // namespace kx::wine

// The restricted DLL search of the Windows program: a library planted beside the program or in
// the current folder is not loaded in place of a system library.
#include <gtest/gtest.h>

#include "WineSupport.h"
#include "base/Text.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Modules.h"
#include "platform/win32/SystemLibrary.h"
#include "platform/win32/Win32Api.h"

namespace kx::wine {
namespace {

std::string HookModule() {
  return ProgramFolder() + "\\kxwine_hooks.dll";
}

std::string ModuleFileName(HMODULE module) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  return path;
}

// Copies the test's hook module to path for the life of the object.
class Planted {
 public:
  explicit Planted(std::string path) : path_(std::move(path)) {
    WriteWholeFile(path_, ReadWholeFile(HookModule()));
  }
  ~Planted() { os::DeleteFile(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class Win32DllSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { os::Initialize(); }
};

TEST_F(Win32DllSearch, BareNamesComeFromTheSystemFolderOnly) {
  const std::string name = UniqueName("kxplant") + ".dll";
  Planted besideProgram(ProgramFolder() + "\\" + name);
  // The planted copy itself is a loadable library (so a refusal below is the search's doing).
  ASSERT_TRUE(os::Module::Load(besideProgram.Path()));
  EXPECT_FALSE(os::Module::Load(name)) << "a bare name was looked for beside the program";

  TempFolder folder;
  const std::string other = UniqueName("kxcwd") + ".dll";
  Planted inCurrent(folder / other);
  char previous[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, previous);
  SetCurrentDirectoryA(folder.Path().c_str());
  const bool loaded = os::Module::Load(other).has_value();
  HMODULE raw = LoadLibraryA(other.c_str());
  SetCurrentDirectoryA(previous);
  EXPECT_FALSE(loaded) << "a bare name was looked for in the current folder";
  EXPECT_EQ(raw, nullptr) << "the process's DLL search still includes the current folder";
  if (raw) FreeLibrary(raw);
}

TEST_F(Win32DllSearch, PlantedVersionDllIsNotLoaded) {
  Planted planted(ProgramFolder() + "\\version.dll");
  // Reading a version resource loads the version library.
  EXPECT_TRUE(os::GetFileVersion(os::win32::SystemLibraryPath("kernel32.dll")).has_value());
  HMODULE version = GetModuleHandleA("version.dll");
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(SameText(ModuleFileName(version), os::win32::SystemLibraryPath("version.dll")))
      << ModuleFileName(version);
  EXPECT_EQ(GetModuleHandleA(planted.Path().c_str()), nullptr);
  EXPECT_EQ(GetProcAddress(version, "UpperFirst"), nullptr) << "the planted module was loaded";
}

}  // namespace
}  // namespace kx::wine

// Processes, the environment and shell links on Windows.
#include <gtest/gtest.h>

#include "WineSupport.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/ShellLink.h"

namespace kx::wine {
namespace {

using os::Process;

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

TEST(Win32Process, ExitCodesArePassedThrough) {
  for (const uint32_t expected : {0u, 3u, 255u}) {
    std::optional<Process> child = Process::Create(
        Quoted(ProgramPath()) + " --exit-with " + std::to_string(expected), "", os::Show::Hide);
    ASSERT_TRUE(child);
    child->WaitForInputIdle(2000);
    ASSERT_TRUE(child->Wait(60000));
    uint32_t code = 0;
    ASSERT_TRUE(child->GetExitCode(code));
    EXPECT_EQ(code, expected);
  }
}

TEST(Win32Process, StillActiveUntilItEnds) {
  TempFolder dir;
  const std::string signal = dir / "go";
  std::optional<Process> child = Process::Create(
      Quoted(ProgramPath()) + " --wait-for " + Quoted(signal), dir.Path(), os::Show::Normal);
  ASSERT_TRUE(child);
  uint32_t code = 0;
  ASSERT_TRUE(child->GetExitCode(code));
  EXPECT_EQ(code, Process::kStillActive);
  EXPECT_FALSE(child->Wait(0));
  WriteWholeFile(signal, "");
  ASSERT_TRUE(child->Wait(60000));
  ASSERT_TRUE(child->GetExitCode(code));
  EXPECT_EQ(code, 0u);

  Process moved = std::move(*child);
  EXPECT_TRUE(moved.GetExitCode(code));
  EXPECT_FALSE(child->GetExitCode(code)) << "a moved-from process has no handle";
}

TEST(Win32Process, StartsInTheWorkingFolder) {
  TempFolder dir;
  const std::string report = dir / "cwd.txt";
  std::optional<Process> child = Process::Create(
      Quoted(ProgramPath()) + " --write-cwd " + Quoted(report), dir.Path(), os::Show::Hide);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->Wait(60000));
  EXPECT_EQ(ReadWholeFile(report), dir.Path());
}

TEST(Win32Process, MissingProgramsDoNotStart) {
  TempFolder dir;
  EXPECT_FALSE(Process::Create(Quoted(dir / "missing.exe"), "", os::Show::Hide));
  EXPECT_FALSE(Process::Create("", "", os::Show::Hide));
  EXPECT_FALSE(Process::Create(Quoted(ProgramPath()), dir / "no such folder", os::Show::Hide));
  EXPECT_FALSE(os::ShellExecute("open", dir / "missing.exe", "", "", os::Show::Hide));
  EXPECT_TRUE(os::ShellExecute("open", ProgramPath(), "--exit-with 0", dir.Path(), os::Show::Hide));
}

TEST(Win32Process, TicksAndWaitsMoveForward) {
  const uint32_t before = os::GetTickCount();
  os::WaitOnSelf(30);
  EXPECT_GE(os::GetTickCount() - before, 20u);
  EXPECT_TRUE(os::IsWindowsNT());
}

TEST(Win32Environment, VariablesAndSeparators) {
  const std::optional<std::string> path = os::GetEnv("PATH");
  ASSERT_TRUE(path);
  EXPECT_FALSE(path->empty());
  EXPECT_FALSE(os::GetEnv("KX_SURELY_NOT_SET_ANYWHERE"));
  EXPECT_FALSE(os::GetEnv(nullptr));
  const os::NumberSeparators separators = os::GetNumberSeparators();
  EXPECT_FALSE(separators.decimal.empty());
  os::Initialize();
}

TEST(Win32ShellLink, SavesALinkFile) {
  TempFolder dir;
  std::unique_ptr<os::ShellLink> link = os::ShellLink::Create();
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->SetArguments("--exit-with 0"));
  EXPECT_TRUE(link->SetDescription("Test program"));
  EXPECT_TRUE(link->SetIconLocation(ProgramPath(), 0));
  EXPECT_TRUE(link->SetPath(ProgramPath()));
  EXPECT_TRUE(link->SetWorkingDirectory(dir.Path()));
  EXPECT_TRUE(link->SetHotkey(0x0641));
  const std::string path = dir / "Test program.lnk";
  ASSERT_TRUE(link->Save(path));
  const std::string bytes = ReadWholeFile(path);
  ASSERT_GE(bytes.size(), 0x4Cu);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x4C\0\0\0", 4)) << "the link header's size";
  EXPECT_FALSE(link->Save(""));
  EXPECT_FALSE(link->Save(dir / "missing folder\\x.lnk"));
}

}  // namespace
}  // namespace kx::wine

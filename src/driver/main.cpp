// The setup program's entry point.
#include <cstdio>
#include <cstring>

#include "base/Version.h"
#include "dialogs/Ui.h"
#include "driver/kxExtractSLComp.h"
#include "driver/qvSetup.h"
#include "platform/Environment.h"
#include "platform/Folders.h"

namespace {

#ifndef _WIN32
constexpr const char* kHelp =
    "usage: kxsetup [MODULE]\n"
    "       kxsetup --help | --version\n"
    "\n"
    "Runs the setup stored in the KX_STORAGE resource of MODULE (a setup program or a module\n"
    "written by kxpack) inside the Windows-style prefix $KX_PREFIX (default ~/.kxsetup).\n"
    "\n"
    "On a terminal the setup asks its questions on the console. For an unattended run set\n"
    "KX_UI=script and KX_ANSWERS=FILE (one answer per dialog); KX_TRANSCRIPT=FILE records every\n"
    "dialog shown. KX_PLATFORM=win95 behaves like the Windows 95 family. See\n"
    "docs/user-interface.md and docs/prefix.md.\n"
    "\n"
    "The exit code is 0 whatever the setup did (8 when a component download cannot load its\n"
    "Internet library); 2 when the user interface cannot start.\n";
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string parameter = argc > 1 ? argv[1] : "";
  std::function<void(const std::exception&)> report;
#ifndef _WIN32
  if (parameter == "--help" || parameter == "-h") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (parameter == "--version") {
    std::printf("kxsetup %s\n", kx::kVersionText);
    return 0;
  }
  try {
    kx::SetUserInterface(kx::CreateUserInterfaceFromEnvironment());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kxsetup: %s\n", e.what());
    return 2;
  }
#endif
  kx::os::Initialize();
  std::string module = parameter;
#ifndef _WIN32
  if (!parameter.empty()) {
    // The setup sees its module on a drive of the prefix, by its Windows path.
    kx::os::SetProgramImage(parameter);
    module = kx::os::GetModuleFileName();
  }
  // The setup itself ends silently; on Linux the reason still helps whoever runs it.
  report = [](const std::exception& e) { std::fprintf(stderr, "kxsetup: %s\n", e.what()); };
#endif
  const int code = kx::RunSetup(
      module, [] { return std::make_unique<kx::TKXExtractorSLComp>(); }, report);
  kx::CloseUserInterface();
  return code;
}

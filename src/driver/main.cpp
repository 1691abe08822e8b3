// The setup program's entry point.
#include <cstdio>
#include <cstring>

#include "base/Version.h"
#include "dialogs/Ui.h"
#include "driver/kxExtractSLComp.h"
#include "driver/qvSetup.h"
#include "platform/Environment.h"
#include "platform/Folders.h"
#ifndef _WIN32
#include "platform/posix/HostModules.h"
#endif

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
    "Exit codes: 0 the setup completed; 1 it was aborted or ended early (declined, cancelled, a\n"
    "veto, a failed step, an invalid setup), with the reason on stderr; 2 the user interface\n"
    "could not start or the answers did not fit the dialogs; 8 a component download cannot load\n"
    "its Internet library. The transcript ends with the outcome and the reason. See\n"
    "docs/command-line.md.\n";
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string parameter = argc > 1 ? argv[1] : "";
  const auto createExtractor = [] { return std::make_unique<kx::TKXExtractorSLComp>(); };
#if defined(_WIN32)
  // The Windows program ends silently whatever happened.
  kx::os::Initialize();
  kx::RunSetup(parameter, createExtractor, parameter);
  kx::CloseUserInterface();
  return 0;
#else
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
    return kx::RunCode::Interface;
  }
  kx::os::Initialize();
  kx::TRunOutcome outcome{kx::RunCode::Aborted, ""};
  if (parameter.empty()) {
    // This program carries no setup of its own.
    outcome.reason = "no setup module given (usage: kxsetup MODULE)";
  } else if (const std::string problem = kx::os::posix::ModuleProblem(parameter);
             !problem.empty()) {
    outcome.reason = problem;
  } else {
    // The setup sees its module on a drive of the prefix, by its Windows path.
    kx::os::SetProgramImage(parameter);
    outcome = kx::RunSetup(kx::os::GetModuleFileName(), createExtractor, parameter);
  }
  // What ends the setup silently on Windows is reported here, by exit code, on stderr and as the
  // transcript's last line.
  outcome = kx::EndRun("kxsetup", outcome);
  kx::CloseUserInterface();
  return outcome.code;
#endif
}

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
#include <filesystem>
#include <fstream>

#include "archive/kxHeader.h"
#include "base/Stream.h"
#include "platform/Modules.h"
#include "platform/posix/HostModules.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/Sandbox.h"
#endif

namespace {

#ifndef _WIN32
constexpr const char* kHelp =
    "usage: kxsetup [--sandbox] [MODULE]\n"
    "       kxsetup --help | --version\n"
    "\n"
    "Runs the setup stored in the KX_STORAGE resource of MODULE (a setup program or a module\n"
    "written by kxpack) inside the Windows-style prefix $KX_PREFIX (default ~/.kxsetup).\n"
    "Nothing the setup names reaches the host outside the prefix; the code it brings (plug-in,\n"
    "servers, commands) runs with your rights, unless --sandbox (or KX_SANDBOX=1) runs the\n"
    "whole setup under bubblewrap: the host read-only, the prefix the only writable place, a\n"
    "private /tmp, and no network unless the setup has components to download.\n"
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

#ifndef _WIN32
// True when the setup in the module lists components, which it may have to download.
bool ListsComponents(const std::string& module) {
  try {
    const std::optional<kx::os::Module> loaded = kx::os::Module::LoadAsData(module);
    if (!loaded) return false;
    const auto bytes = loaded->FindResource(std::string("KX_STORAGE"), kx::os::ResType::RcData);
    if (!bytes) return false;
    kx::TReadOnlyMemoryStream stream(*bytes);
    kx::TKXHeaderSL header;
    return header.LoadFromStream(stream) && !header.ComponentNames.Empty();
  } catch (const std::exception&) {
    return false;
  }
}

// Runs this program again under bubblewrap on the same module: the prefix writable, the module,
// the answers and the transcript reachable, the rest of the host read-only.
int RunSandboxed(const std::string& module, const std::string& windowsModule) {
  const std::optional<std::string> bwrap = kx::os::posix::FindBubblewrap();
  if (!bwrap) {
    std::fprintf(stderr,
                 "kxsetup: --sandbox needs bubblewrap (the program bwrap, Debian package "
                 "bubblewrap)\n");
    return kx::RunCode::Interface;
  }
  namespace fs = std::filesystem;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  kx::os::posix::SandboxPlan plan;
  plan.command = {self};
  if (!module.empty()) plan.command.push_back(fs::absolute(module).lexically_normal().string());
  plan.writable = {kx::os::posix::PrefixRoot()};
  // The program, the module and the current folder are seen even when they lie in /tmp.
  plan.readable = {fs::path(self).parent_path().string(), fs::current_path().string()};
  if (!module.empty()) plan.readable.push_back(fs::absolute(module).parent_path().string());
  if (const char* answers = std::getenv("KX_ANSWERS")) plan.readable.push_back(answers);
  if (const char* transcript = std::getenv("KX_TRANSCRIPT")) {
    // The file must be there to be bound; it is the user's own output.
    std::ofstream(transcript, std::ios::app).flush();
    plan.writable.push_back(transcript);
  }
  plan.environment = {{"KX_SANDBOX", "inside"}};
  plan.network = ListsComponents(windowsModule);
  try {
    return kx::os::posix::RunInSandbox(*bwrap, plan);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kxsetup: %s\n", e.what());
    return kx::RunCode::Interface;
  }
}
#endif

int main(int argc, char** argv) {
  std::string parameter = argc > 1 ? argv[1] : "";
  const auto createExtractor = [] { return std::make_unique<kx::TKXExtractorSLComp>(); };
#if defined(_WIN32)
  // The Windows program ends silently whatever happened.
  kx::os::Initialize();
  kx::RunSetup(parameter, createExtractor, parameter);
  kx::CloseUserInterface();
  return 0;
#else
  const char* sandboxSetting = std::getenv("KX_SANDBOX");
  bool sandbox = sandboxSetting != nullptr && std::strcmp(sandboxSetting, "1") == 0;
  if (parameter == "--sandbox") {
    sandbox = true;
    parameter = argc > 2 ? argv[2] : "";
  }
  // Already inside: the program was started again under bubblewrap.
  if (sandboxSetting != nullptr && std::strcmp(sandboxSetting, "inside") == 0) sandbox = false;
  if (parameter == "--help" || parameter == "-h") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (parameter == "--version") {
    std::printf("kxsetup %s\n", kx::kVersionText);
    return 0;
  }
  if (sandbox) {
    kx::os::Initialize();
    // The run inside reports a module that cannot be read.
    std::string windowsModule;
    if (!parameter.empty() && kx::os::posix::ModuleProblem(parameter).empty()) {
      kx::os::SetProgramImage(parameter);
      windowsModule = kx::os::GetModuleFileName();
    }
    return RunSandboxed(parameter, windowsModule);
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

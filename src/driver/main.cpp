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
    "The exit code is 0 whatever the setup did (8 when a component download cannot load its\n"
    "Internet library); 2 when the user interface cannot start.\n";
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
    return 2;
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
    return 2;
  }
}
#endif

int main(int argc, char** argv) {
  std::string parameter = argc > 1 ? argv[1] : "";
  std::function<void(const std::exception&)> report;
#ifndef _WIN32
  const char* sandboxSetting = std::getenv("KX_SANDBOX");
  bool sandbox = sandboxSetting != nullptr && std::strcmp(sandboxSetting, "1") == 0;
  if (parameter == "--sandbox") {
    sandbox = true;
    parameter = argc > 2 ? argv[2] : "";
  }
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
    if (parameter.empty()) return RunSandboxed("", "");
    kx::os::SetProgramImage(parameter);
    return RunSandboxed(parameter, kx::os::GetModuleFileName());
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

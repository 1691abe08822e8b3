// kxtool uninstall: runs the uninstall command that a product registered in the prefix, and
// exits with its exit code.
#include <cstdio>

#include "common/Cli.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "system/riVadivuInt.h"

namespace kx::tools {

namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFF;

int RunUninstall(const std::vector<std::string>& argv) {
  const Args args(argv, {}, {"--silent"});
  args.ExpectPositional(1, 1, "kxtool uninstall PRODUCT [--silent]");
  os::Initialize();
  const std::string& product = args.Positional()[0];
  if (product.empty() || product.find('\\') != std::string::npos) {
    throw ToolError("'" + product + "' is not a product name", 2);
  }
  const std::string keyPath = kUninstallKeyPath + product;
  const std::string keyName =
      std::string(os::RootKeyName(os::RootKey::LocalMachine)) + "\\" + keyPath;
  const std::optional<os::RegKey> key =
      os::RegKey::Open(os::RootKey::LocalMachine, keyPath, os::RegAccess::Read);
  if (!key) throw ToolError(product + " is not registered for uninstall (no " + keyName + ")");

  const char* valueName = args.Flag("--silent") ? "SilentUninstall" : "UninstallString";
  const std::optional<os::RegValue> value = key->Query(valueName);
  if (!value || (value->type != os::RegType::Sz && value->type != os::RegType::ExpandSz)) {
    throw ToolError(product + " has no " + valueName + " command (" + keyName + ")");
  }
  const std::string command = value->data.substr(0, value->data.find('\0'));
  std::optional<os::Process> process = os::Process::Create(command, "", os::Show::Normal);
  if (!process) throw ToolError("cannot start the uninstall command: " + command);
  uint32_t code = 1;
  if (!process->Wait(kInfinite) || !process->GetExitCode(code)) {
    throw ToolError("cannot read the exit code of: " + command);
  }
  return static_cast<int>(code);
}

const RegisterCommand uninstall{
    {"uninstall", "uninstall PRODUCT [--silent]",
     "run the uninstall command a product registered in the prefix",
     "Runs the command that PRODUCT registered under\n"
     "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PRODUCT\n"
     "in the prefix ($KX_PREFIX): its UninstallString, or with --silent its\n"
     "SilentUninstall, the way Windows runs it, and waits for it. For a setup's\n"
     "product that is the uninstaller riVadivu (see docs/uninstall.md); the questions\n"
     "of a run without --silent go through the console or scripted interface\n"
     "(KX_UI, KX_ANSWERS, KX_TRANSCRIPT).\n"
     "\n"
     "Exits with the command's exit code; 1 when the product is not registered or\n"
     "its command cannot be started.",
     RunUninstall}};

}  // namespace

}  // namespace kx::tools

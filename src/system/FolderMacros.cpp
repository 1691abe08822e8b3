// Expansion of the folder macros.
#include "system/FolderMacros.h"

#include <array>

#include "base/KxError.h"
#include "base/Text.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "system/Registry.h"
#include "system/Texts.h"

namespace kx {

namespace {

constexpr const char* kCurrentVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";

// Everything before the last backslash of the running program's path; a drive root keeps it.
std::string ThisDir() {
  const std::string module = os::GetModuleFileName();
  const size_t slash = module.rfind('\\');
  if (slash == std::string::npos) return {};
  if (slash == 2 && module[1] == ':') return module.substr(0, 3);
  return module.substr(0, slash);
}

struct FolderMacro {
  const char* token;
  std::string (*value)();
};

// Tried in this order; each value is fetched anew on every expansion.
const std::array<FolderMacro, 6> kFolderMacros = {{
    {"<ProgramFilesDir>", [] { return ReadCurrentVersionValue("ProgramFilesDir"); }},
    {"<CommonFilesDir>", [] { return ReadCurrentVersionValue("CommonFilesDir"); }},
    {"<WindowsDir>", [] { return os::GetWindowsDirectory(); }},
    {"<SystemDir>", [] { return os::GetSystemDirectory(); }},
    {"<TempDir>", [] { return os::GetTempPath(); }},
    {"<ThisDir>", ThisDir},
}};

}  // namespace

std::string ReadCurrentVersionValue(const std::string& name) {
  TRegistryEx registry(os::RootKey::LocalMachine);
  if (!registry.OpenKeyReadOnly(kCurrentVersionKey)) {
    throw Exception(
        Format("Cannot access system registry infromation in:\\n%s\\n\\nPlease make sure that you "
               "have a proper access rights to the system.",
               (std::string("HKEY_LOCAL_MACHINE\\") + kCurrentVersionKey).c_str()));
  }
  return registry.ReadString(name);
}

std::string ExpandFolderMacros(const std::string& text) {
  // Each pass expands the first token of the table that occurs. A token is expanded at most
  // once, so a value that holds a token already handled cannot make the expansion endless.
  std::string result = text;
  std::array<bool, kFolderMacros.size()> done{};
  while (result.find('<') != std::string::npos) {
    size_t found = kFolderMacros.size();
    for (size_t i = 0; i < kFolderMacros.size(); ++i) {
      if (!done[i] && result.find(kFolderMacros[i].token) != std::string::npos) {
        found = i;
        break;
      }
    }
    if (found == kFolderMacros.size()) break;
    done[found] = true;
    result = ReplaceAll(result, kFolderMacros[found].token, kFolderMacros[found].value());
    result = ReplaceAll(result, "\\\\", "\\");
  }
  return result;
}

}  // namespace kx

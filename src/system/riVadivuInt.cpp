// The uninstall record: the product's Uninstall registry entries, the uninstall INF for the
// separate uninstaller, and the lookup of an installed product's uninstall command.
#include "system/riVadivuInt.h"

#include "base/KxError.h"
#include "base/Text.h"
#include "platform/Profile.h"
#include "system/Registry.h"
#include "system/qvUtils.h"

namespace kx {

namespace {

constexpr const char* kSilentSwitch = "/silent";

void WriteProfile(const std::string& file, const char* section, const std::string& key,
                  const std::string& value) {
  if (!os::WritePrivateProfileString(section, key.c_str(), value.c_str(), file)) {
    throw Exception(Format("Unable to write to %s", file.c_str()));
  }
}

// Calls FlushIniFile when it goes out of scope, also while an error passes.
class FlushOnExit {
 public:
  explicit FlushOnExit(const std::string& file) : file_(file) {}
  ~FlushOnExit() { FlushIniFile(file_); }
  FlushOnExit(const FlushOnExit&) = delete;
  FlushOnExit& operator=(const FlushOnExit&) = delete;

 private:
  const std::string& file_;
};

// The string of a value that holds text; nothing for a missing value or one of another type.
std::optional<std::string> ReadTextValue(const TRegistry& registry, const std::string& name) {
  const std::optional<os::RegValue> value = registry.ReadValue(name);
  if (!value || (value->type != os::RegType::Sz && value->type != os::RegType::ExpandSz)) {
    return std::nullopt;
  }
  return value->data.substr(0, value->data.find('\0'));
}

}  // namespace

void TUninstallINF::RegisterUninstall(const std::string& infPath) {
  if (ProgramName.empty()) return;
  TRegistry registry(os::RootKey::LocalMachine);
  const std::string key = kUninstallKeyPath + ProgramName;
  UninstallKey = std::string(os::RootKeyName(os::RootKey::LocalMachine)) + "\\" + key;

  // A failed open shows in the first write, which then raises.
  registry.OpenKey("\\" + key, true);
  const std::string uninstaller = QuoteArgument(ExpandFolderMacros(kUninstallerPath));
  const std::string inf = QuoteArgument(infPath);
  registry.WriteString("DisplayName", ProgramName);
  registry.WriteString("UninstallString", uninstaller + " " + inf);
  registry.WriteString("SilentUninstall", uninstaller + " " + kSilentSwitch + " " + inf);
  registry.CloseKey();

  registry.OpenKey("\\" + std::string(kUninstallIconsKeyPath), true);
  registry.WriteString(ProgramName, IconValue);
  registry.CloseKey();
}

void TUninstallINF::SaveUninstallInfo(const std::string& infPath) {
  RegisterUninstall(infPath);
  if (!FileList.Empty()) ReplaceIniSection(infPath, "Files", FileList);
  if (!FolderList.Empty()) ReplaceIniSection(infPath, "Folders", FolderList);

  FlushOnExit flush(infPath);
  WriteProfile(infPath, "General", "ProgramName", ProgramName);
  WriteProfile(infPath, "General", "AfterUninstall", AfterUninstall);
  WriteProfile(infPath, "General", "AfterUninstallParamString", AfterUninstallParamString);

  // One line per key path: a later record for the same path replaces the earlier one.
  for (const std::string& key : RegistryKeyList)
    WriteProfile(infPath, "Registry", key, "*");
  for (const std::string& entry : RegistryValueList)
    WriteProfile(infPath, "Registry", TStringList::NameOf(entry), TStringList::ValueOf(entry));

  // Without a product name no Uninstall key was written, so there is none to remove: the
  // section gets no line rather than one with an empty key.
  if (!UninstallKey.empty()) WriteProfile(infPath, "UninstallKey", UninstallKey, "*");
}

std::string TUninstallINF::GetUninstallCommand(const std::string& productName) {
  if (productName.empty()) return {};
  TRegistry registry(os::RootKey::LocalMachine);
  const std::string key = "\\" + std::string(kUninstallKeyPath) + productName;
  if (!registry.KeyExists(key) || !registry.OpenKey(key, false)) return {};
  // Entries of other products are read too; a value that holds no text counts as missing
  // instead of ending the setup.
  if (std::optional<std::string> silent = ReadTextValue(registry, "SilentUninstall")) {
    return *silent;
  }
  if (std::optional<std::string> normal = ReadTextValue(registry, "UninstallString")) {
    return *normal;
  }
  return {};
}

}  // namespace kx

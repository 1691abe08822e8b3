// The uninstall record: the product's Uninstall registry entries, the uninstall INF for the
// separate uninstaller, and the lookup of an installed product's uninstall command.
#include "system/riVadivuInt.h"

#include "base/KxError.h"
#include "base/StringList.h"
#include "base/Text.h"
#include "platform/Modules.h"
#include "platform/Profile.h"
#include "system/FolderMacros.h"
#include "system/IniFiles.h"
#include "system/Paths.h"
#include "system/Processes.h"
#include "system/Registry.h"

namespace kx {

namespace {

constexpr const char* kProgramNameKey = "ProgramName";
constexpr const char* kAfterUninstallKey = "AfterUninstall";
constexpr const char* kAfterUninstallParamsKey = "AfterUninstallParamString";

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
  if (!FileList.Empty()) ReplaceIniSection(infPath, kFilesSection, FileList);
  if (!FolderList.Empty()) ReplaceIniSection(infPath, kFoldersSection, FolderList);

  FlushOnExit flush(infPath);
  WriteProfile(infPath, kGeneralSection, kProgramNameKey, ProgramName);
  WriteProfile(infPath, kGeneralSection, kAfterUninstallKey, AfterUninstall);
  WriteProfile(infPath, kGeneralSection, kAfterUninstallParamsKey, AfterUninstallParamString);

  // One line per key path. A key the setup created ("*", written here or by an earlier run into
  // the same file) keeps its line: a value record for the same path would replace it, and the
  // uninstaller would then remove only that value and leave the created key behind. Removing the
  // whole key removes the value too.
  for (const std::string& key : RegistryKeyList)
    WriteProfile(infPath, kRegistrySection, key, kWholeKey);
  for (const std::string& entry : RegistryValueList) {
    const std::string key = TStringList::NameOf(entry);
    if (os::GetPrivateProfileString(kRegistrySection, key.c_str(), "", 16, infPath) == kWholeKey)
      continue;
    WriteProfile(infPath, kRegistrySection, key, TStringList::ValueOf(entry));
  }

  // Without a product name no Uninstall key was written, so there is none to remove: the
  // section gets no line rather than one with an empty key.
  if (!UninstallKey.empty()) WriteProfile(infPath, kUninstallKeySection, UninstallKey, kWholeKey);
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

bool IsUninstallerPath(const std::string& path) {
  // The name first: expanding the folder reads the registry, and the extraction loop asks for
  // every file.
  return SameText(ExtractFileName(path), ExtractFileName(kUninstallerPath)) &&
         SameText(path, ExpandFolderMacros(kUninstallerPath));
}

bool IsNewerCopy(const std::string& installed, const std::string& candidate) {
  const std::optional<os::FileVersion> old = os::GetFileVersion(installed);
  if (!old) return false;
  const std::optional<os::FileVersion> fresh = os::GetFileVersion(candidate);
  return !fresh || *fresh < *old;
}

// --- reading

namespace {

enum class SectionKind { Lines, Keys, Other };

SectionKind KindOf(std::string_view section) {
  if (SameText(section, kFilesSection) || SameText(section, kFoldersSection)) {
    return SectionKind::Lines;
  }
  if (SameText(section, kGeneralSection) || SameText(section, kRegistrySection) ||
      SameText(section, kUninstallKeySection)) {
    return SectionKind::Keys;
  }
  return SectionKind::Other;  // kept by the writer from an older file; names nothing to remove
}

[[noreturn]] void Damaged(int line, const std::string& what) {
  throw EUninstallInfoError(line > 0 ? Format("line %d: %s", line, what.c_str()) : what);
}

// The lines of one "KEY=VALUE" section with their line numbers; the first line of a key wins.
struct KeyedLine {
  std::string key, value;
  int line = 0;
};
class KeyedSection {
 public:
  void Add(KeyedLine entry) {
    for (const KeyedLine& existing : lines_) {
      if (SameText(existing.key, entry.key)) return;
    }
    lines_.push_back(std::move(entry));
  }
  const std::vector<KeyedLine>& Lines() const { return lines_; }
  const KeyedLine* Find(std::string_view key) const {
    for (const KeyedLine& entry : lines_) {
      if (SameText(entry.key, key)) return &entry;
    }
    return nullptr;
  }

 private:
  std::vector<KeyedLine> lines_;
};

}  // namespace

TUninstallInfo ParseUninstallInfo(std::string_view text) {
  if (text.empty()) Damaged(0, "the file is empty");
  if (text.size() > kMaxUninstallInfoSize) Damaged(0, "the file is too large");
  if (text.find('\0') != std::string_view::npos)
    Damaged(0, "the file holds bytes that are no text");
  if (text.back() != '\n') Damaged(0, "the file ends in the middle of a line");

  TUninstallInfo info;
  KeyedSection general, registry, uninstallKeys;
  std::string section;
  bool inSection = false;
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    ++number;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') Damaged(number, "a section header without its closing bracket");
      section = Trim(std::string_view(line).substr(1, line.size() - 2));
      inSection = true;
      continue;
    }
    if (!inSection) Damaged(number, "a line outside any section");
    switch (KindOf(section)) {
      case SectionKind::Lines:
        (SameText(section, kFilesSection) ? info.Files : info.Folders).push_back(line);
        break;
      case SectionKind::Keys: {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) Damaged(number, "a line without \"=\" in [" + section + "]");
        KeyedLine entry{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), number};
        if (entry.key.empty()) Damaged(number, "a line without a name in [" + section + "]");
        (SameText(section, kGeneralSection)    ? general
         : SameText(section, kRegistrySection) ? registry
                                               : uninstallKeys)
            .Add(std::move(entry));
        break;
      }
      case SectionKind::Other:
        break;
    }
  }

  const KeyedLine* name = general.Find(kProgramNameKey);
  if (name == nullptr) Damaged(0, "[General] does not name the product");
  info.ProgramName = name->value;
  if (const KeyedLine* program = general.Find(kAfterUninstallKey)) {
    info.AfterUninstall = program->value;
  }
  if (const KeyedLine* params = general.Find(kAfterUninstallParamsKey)) {
    info.AfterUninstallParamString = params->value;
  }
  for (const KeyedLine& entry : registry.Lines()) {
    const bool whole = entry.value == kWholeKey;
    info.Registry.push_back({entry.key, whole ? std::string() : entry.value, whole});
  }
  for (const KeyedLine& entry : uninstallKeys.Lines()) {
    if (entry.value != kWholeKey) Damaged(entry.line, "an [UninstallKey] line must end in \"=*\"");
    info.UninstallKeys.push_back(entry.key);
  }
  // The writer ends with the product's Uninstall key: without it the file was cut short.
  if (!info.ProgramName.empty() && info.UninstallKeys.empty()) {
    Damaged(0, "the file ends before its [UninstallKey] section");
  }
  return info;
}

}  // namespace kx

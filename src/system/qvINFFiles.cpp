// Setup INF actions: the registry-line parser, the registry, link, server, attribute and deletion
// sections, and the records they leave for the uninstaller.
#include "system/qvINFFiles.h"

#include <cstring>

#include "base/KxError.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Modules.h"
#include "platform/Profile.h"
#include "system/Registry.h"
#include "system/ShLinks.h"
#include "system/qvUtils.h"
#include "system/riVadivuInt.h"

namespace kx {

namespace {

constexpr const char* kServerSection = "Register ActiveX";
constexpr const char* kAttributeSection = "File Attributes";
constexpr const char* kDeleteSection = "Delete Files";

// The profile API returns the default for a key the section does not hold; no INF value can look
// like this one.
constexpr const char* kMissing = "\x7Fkx-missing\x7F";

struct LinkSection {
  const char* name;
  int csidl;
};
constexpr LinkSection kLinkSections[] = {
    {"ShellLinks.Desktop", os::Csidl::Desktop},
    {"ShellLinks.StartMenu", os::Csidl::StartMenu},
    {"ShellLinks.Programs", os::Csidl::Programs},
    {"ShellLinks.SendTo", os::Csidl::SendTo},
};

constexpr os::RootKey kRegistrySections[] = {os::RootKey::LocalMachine, os::RootKey::ClassesRoot,
                                             os::RootKey::CurrentUser};

std::string ReadInfValue(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& def) {
  return os::GetPrivateProfileString(section.c_str(), key.c_str(), def, kInfValueBufferSize, file);
}

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// The "HEX:" items: separated by a comma (blanks around it skipped) or by blanks alone. A leading
// comma or two commas in a row give an empty item, a trailing comma gives none.
std::vector<std::string> SplitHexItems(const std::string& data) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = data.size();
  if (n == 0) return items;
  while (true) {
    const size_t start = i;
    while (i < n && data[i] != ',' && !IsBlank(data[i]))
      ++i;
    items.push_back(data.substr(start, i - start));
    while (i < n && IsBlank(data[i]))
      ++i;
    if (i == n) break;
    if (data[i] == ',') {
      ++i;
      while (i < n && IsBlank(data[i]))
        ++i;
      if (i == n) break;
    }
  }
  return items;
}

// Removes "<<arguments>>" from the value and returns the arguments. Without a closing ">>" the
// arguments run to the end of the value.
std::string TakeArguments(std::string& value) {
  const size_t open = value.find("<<");
  if (open == std::string::npos) return {};
  const size_t close = value.find(">>", open + 2);
  if (close == std::string::npos) {
    std::string arguments = value.substr(open + 2);
    value.erase(open);
    return arguments;
  }
  std::string arguments = value.substr(open + 2, close - open - 2);
  value.erase(open, close + 2 - open);
  return arguments;
}

}  // namespace

// --- reading the INF

TStringList ReadInfSectionKeys(const std::string& file, const std::string& section) {
  const std::string list = os::GetPrivateProfileString(section.c_str(), nullptr, std::string(),
                                                       kInfKeyListBufferSize, file);
  TStringList keys;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\0', start);
    if (end == std::string::npos) end = list.size();
    std::string key = list.substr(start, end - start);
    start = end + 1;
    if (key.empty()) continue;
    // A list that did not fit the buffer ends with a cut name: that name is not a key of the
    // section, and acting on it would touch another file.
    if (end + 1 >= list.size() && ReadInfValue(file, section, key, kMissing) == kMissing) break;
    keys.Add(std::move(key));
  }
  return keys;
}

TStringList ReadInfSectionPairs(const std::string& file, const std::string& section) {
  TStringList pairs;
  for (const std::string& key : ReadInfSectionKeys(file, section)) {
    if (pairs.IndexOfName(key) >= 0) continue;  // the first occurrence wins
    const std::string value = ReadInfValue(file, section, key, std::string());
    if (value.empty()) continue;
    pairs.Add(key + "=" + value);
  }
  return pairs;
}

// --- the registry-line parser

std::optional<TRegistryLine> ParseRegistryLine(const std::string& text) {
  if (text.empty()) return std::nullopt;
  TRegistryLine line;
  std::string rest = text;
  static constexpr struct {
    const char* text;
    RegLineMarker marker;
  } kMarkers[] = {{"-(uk)", RegLineMarker::UninstallKey},
                  {"-(uv)", RegLineMarker::UninstallValue},
                  {"-(dk)", RegLineMarker::DeleteKey},
                  {"-(dv)", RegLineMarker::DeleteValue}};
  for (const auto& marker : kMarkers) {
    if (rest.starts_with(marker.text)) {
      line.Marker = marker.marker;
      rest.erase(0, std::strlen(marker.text));
      break;
    }
  }

  // The first ":" of the whole line ends the key path, even when it stands in the data.
  const size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    const size_t eq = rest.find('=', colon + 1);
    if (eq == std::string::npos) return std::nullopt;
    line.KeyPath = Trim(std::string_view(rest).substr(0, colon));
    line.ValueName = Trim(std::string_view(rest).substr(colon + 1, eq - colon - 1));
    rest.erase(0, eq + 1);
  } else {
    const size_t eq = rest.find('=');
    if (eq == std::string::npos) return std::nullopt;
    line.KeyPath = Trim(std::string_view(rest).substr(0, eq));
    rest.erase(0, eq + 1);
  }

  if (StartsWithText(rest, "HEX:")) {
    line.Type = RegLineType::Binary;
    rest.erase(0, 4);
  } else if (StartsWithText(rest, "DWORD:")) {
    line.Type = RegLineType::Number;
    rest.erase(0, 6);
  }
  line.Data = Trim(rest);
  return line;
}

// --- TSetupInfFile

bool TSetupInfFile::Execute(const std::string& path) {
  for (const os::RootKey root : kRegistrySections) {
    if (!ProcessRegistrySection(path, os::RootKeyName(root), root)) return false;
  }
  for (const LinkSection& section : kLinkSections) {
    if (!ProcessShellLinkSection(path, section.name, section.csidl)) return false;
  }
  if (!ProcessServerSection(path)) return false;
  if (!ProcessAttributeSection(path)) return false;
  return ProcessDeleteSection(path);
}

std::optional<size_t> TSetupInfFile::FillBinaryBuffer(const std::string& data) {
  const std::vector<std::string> items = SplitHexItems(data);
  // More items than the buffer holds fail the line instead of running past its end.
  if (items.size() > BinaryBuffer.size()) return std::nullopt;
  for (size_t i = 0; i < items.size(); ++i) {
    BinaryBuffer[i] = static_cast<uint8_t>(StrToInt("$" + items[i]) & 0xFF);
  }
  return items.size();
}

bool TSetupInfFile::ProcessRegistrySection(const std::string& file, const std::string& section,
                                           os::RootKey root) {
  for (const std::string& pair : ReadInfSectionPairs(file, section)) {
    if (!ProcessRegistryLine(section, root, pair)) return false;
  }
  return true;
}

bool TSetupInfFile::ProcessRegistryLine(const std::string& section, os::RootKey root,
                                        const std::string& text) {
  const std::optional<TRegistryLine> line = ParseRegistryLine(text);
  if (!line) return false;
  TRegistry registry(root);
  const std::string key = "\\" + line->KeyPath;

  if (line->Marker == RegLineMarker::DeleteKey) {
    if (registry.KeyExists(key)) registry.DeleteKey(key);
    return true;
  }
  if (line->Marker == RegLineMarker::DeleteValue) {
    if (registry.KeyExists(key) && registry.OpenKey(key, false)) {
      if (registry.ValueExists(line->ValueName)) registry.DeleteValue(line->ValueName);
    }
    return true;
  }

  // The data is read before anything is recorded or created, so that a line that cannot be
  // written leaves nothing behind.
  size_t binarySize = 0;
  int32_t number = 0;
  std::string stringData;
  if (line->Type == RegLineType::Binary) {
    const std::optional<size_t> size = FillBinaryBuffer(line->Data);
    if (!size) return false;
    binarySize = *size;
  } else if (line->Type == RegLineType::Number) {
    number = StrToInt(line->Data);
  } else {
    stringData = ExpandFolderMacros(line->Data);
  }

  if (Recorder != nullptr) {
    // Before the write, so that RecordNewKeys sees the registry as it was.
    if (line->Marker == RegLineMarker::UninstallKey) {
      RecordNewKeys(root, line->KeyPath);
    } else if (line->Marker == RegLineMarker::UninstallValue) {
      Recorder->RegistryValueList.Add(section + "\\" + line->KeyPath + "=" + line->ValueName);
    }
  }

  // A failed open is not tested here: the write then raises.
  registry.OpenKey(key, true);
  switch (line->Type) {
    case RegLineType::Binary:
      registry.WriteBinaryData(
          line->ValueName,
          std::string_view(reinterpret_cast<const char*>(BinaryBuffer.data()), binarySize));
      break;
    case RegLineType::Number:
      registry.WriteInteger(line->ValueName, number);
      break;
    case RegLineType::String:
      registry.WriteString(line->ValueName, stringData);
      break;
  }
  return true;
}

void TSetupInfFile::RecordNewKeys(os::RootKey root, const std::string& keyPath) {
  if (Recorder == nullptr) return;
  const TRegistry registry(root);
  const std::string rootName = os::RootKeyName(root);
  std::string path = keyPath;
  while (!path.empty() && !registry.KeyExists("\\" + path)) {
    Recorder->RegistryKeyList.Add(rootName + "\\" + path);
    const size_t slash = path.rfind('\\');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
}

bool TSetupInfFile::ProcessShellLinkSection(const std::string& file, const std::string& section,
                                            int csidl) {
  for (const std::string& pair : ReadInfSectionPairs(file, section)) {
    std::string value = TStringList::ValueOf(pair);
    TShellLinkInfo info;
    info.Arguments = TakeArguments(value);

    std::string name = TStringList::NameOf(pair);
    if (ExtractFileExt(name).empty()) name += ".lnk";

    const size_t semicolon = value.find(';');
    if (semicolon != std::string::npos) {
      info.IconPath = ExpandFolderMacros(value.substr(semicolon + 1, kInfValueBufferSize));
      value.erase(semicolon);
    }
    info.TargetPath = ExpandFolderMacros(value);

    std::string linkPath;
    if (Recorder == nullptr) {
      if (!CreateShellLink(name, csidl, nullptr, linkPath, info)) return false;
    } else {
      if (!CreateShellLink(name, csidl, &Recorder->FolderList, linkPath, info)) return false;
      Recorder->FileList.Add(linkPath);
    }
  }
  return true;
}

bool TSetupInfFile::RegisterServer(const std::string& path, bool doRegister) {
  std::optional<os::Module> module = os::Module::Load(ExpandFolderMacros(path));
  if (!module) return false;
  void* entry = module->GetProcAddress(doRegister ? "DllRegisterServer" : "DllUnregisterServer");
  if (entry == nullptr) return false;
  return os::CallServerEntry(entry) == 0;
}

bool TSetupInfFile::ProcessServerSection(const std::string& file) {
  for (const std::string& key : ReadInfSectionKeys(file, kServerSection)) {
    // Only an integer 0 unregisters; an empty or unreadable value registers.
    const std::string value = ReadInfValue(file, kServerSection, key, std::string());
    const bool doRegister = TryStrToInt(value, IntSyntax::PascalOrC).value_or(1) != 0;
    if (!RegisterServer(key, doRegister)) return false;
  }
  return true;
}

bool TSetupInfFile::ProcessAttributeSection(const std::string& file) {
  for (const std::string& key : ReadInfSectionKeys(file, kAttributeSection)) {
    const std::string path = ExpandFolderMacros(key);
    const std::string letters =
        LowerCase(ReadInfValue(file, kAttributeSection, key, std::string()));
    uint32_t attributes = os::GetFileAttributes(path);
    if (attributes == os::FileAttr::Invalid) continue;
    // Attributes are only added, never cleared.
    uint32_t added = 0;
    if (letters.find('a') != std::string::npos) added |= os::FileAttr::Archive;
    if (letters.find('h') != std::string::npos) added |= os::FileAttr::Hidden;
    if (letters.find('s') != std::string::npos) added |= os::FileAttr::System;
    if (letters.find('r') != std::string::npos) added |= os::FileAttr::ReadOnly;
    // "Normal" stands only for the absence of every other attribute.
    if (added != 0) attributes = (attributes & ~os::FileAttr::Normal) | added;
    if (attributes != 0) os::SetFileAttributes(path, attributes);
  }
  return true;
}

bool TSetupInfFile::ProcessDeleteSection(const std::string& file) {
  for (const std::string& key : ReadInfSectionKeys(file, kDeleteSection)) {
    os::DeleteFile(ExpandFolderMacros(key));
  }
  return true;
}

}  // namespace kx

// Setup INF actions: the registry-line parser, the registry, link, server, attribute and deletion
// sections, and the records they leave for the uninstaller.
#include "system/qvINFFiles.h"

#include <algorithm>
#include <cstring>

#include "base/IniText.h"
#include "base/KxError.h"
#include "base/StringList.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Modules.h"
#include "platform/Profile.h"
#include "streams/FileStream.h"
#include "system/FolderMacros.h"
#include "system/Paths.h"
#include "system/Registry.h"
#include "system/ShLinks.h"
#include "system/riVadivuInt.h"

namespace kx {

namespace {

// These three names form the Keys kind in KindOfSection, where they match case-insensitively;
// CheckSetupInf counts their key names against the list buffer but does not check their values.
constexpr const char* kServerSection = "Register ActiveX";
// The largest INF in which a failed line is looked up to give its number.
constexpr int64_t kMaxInfTextForLines = 64 << 20;
constexpr const char* kAttributeSection = "File Attributes";
constexpr const char* kDeleteSection = "Delete Files";

// The profile API returns the default for a key the section does not hold; no INF value can look
// like this one.
constexpr const char* kMissing = "\x7Fkx-missing\x7F";

// Pairs a link section with the special folder its links are created in; Execute runs
// kLinkSections in this order and KindOfSection matches the same names.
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

// A registry section is named by os::RootKeyName of its root; Execute runs the roots in this order
// and passes that name on as the section text used in the uninstall records.
constexpr os::RootKey kRegistrySections[] = {os::RootKey::LocalMachine, os::RootKey::ClassesRoot,
                                             os::RootKey::CurrentUser};

// Every value goes through the 1,024-byte buffer, so a longer value comes back cut. def comes back
// for a key the section lacks, which lets ReadInfSectionKeys pass kMissing to tell a cut name from
// a real key.
std::string ReadInfValue(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& def) {
  return os::GetPrivateProfileString(section.c_str(), key.c_str(), def, kInfValueBufferSize, file);
}

// Every byte up to and including the space counts as blank, so tabs, CR, LF and other control
// bytes also separate HEX items.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// The "HEX:" items: separated by a comma (blanks around it skipped) or by blanks alone. A leading
// comma or two commas in a row give an empty item, a trailing comma gives none.
std::vector<std::string> SplitHexItems(const std::string& data) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = data.size();
  // Only a truly empty string gives no items; data of blanks alone yields one empty item.
  if (n == 0) return items;
  // Trace of "01, 02 03,,04,": "01" ends at the comma, blanks after it are skipped, "02" ends at a
  // blank, "03" at a comma, the second comma gives "", then "04", and the trailing comma reaches
  // the end, giving {"01","02","03","","04"}.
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
      // A comma followed only by blanks ends the scan before another item is pushed, which is why
      // a trailing comma adds no empty item.
      if (i == n) break;
    }
  }
  return items;
}

// Removes "<<arguments>>" from the value and returns the arguments. Without a closing ">>" the
// arguments run to the end of the value.
std::string TakeArguments(std::string& value) {
  // Only the first "<<" counts. For "prog.exe <<-x>>;icon", open is 9 and close 13, so "-x" is
  // returned and the value becomes "prog.exe ;icon", keeping the blank before the ";".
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
  // A null key makes the profile API return every key name of the section, each followed by a zero
  // byte, within kInfKeyListBufferSize.
  const std::string list = os::GetPrivateProfileString(section.c_str(), nullptr, std::string(),
                                                       kInfKeyListBufferSize, file);
  TStringList keys;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\0', start);
    // A last name without a zero byte after it runs to the end of the string.
    if (end == std::string::npos) end = list.size();
    std::string key = list.substr(start, end - start);
    start = end + 1;
    // Consecutive zero bytes would give empty names; they are skipped rather than taken as keys.
    if (key.empty()) continue;
    // A list that did not fit the buffer ends with a cut name: that name is not a key of the
    // section, and acting on it would touch another file.
    if (end + 1 >= list.size() && ReadInfValue(file, section, key, kMissing) == kMissing) break;
    // Names before the last one are taken without a lookup, since only the last name can be cut.
    keys.Add(std::move(key));
  }
  return keys;
}

TStringList ReadInfSectionPairs(const std::string& file, const std::string& section) {
  TStringList pairs;
  for (const std::string& key : ReadInfSectionKeys(file, section)) {
    if (pairs.IndexOfName(key) >= 0) continue;  // the first occurrence wins
    const std::string value = ReadInfValue(file, section, key, std::string());
    // Dropping empty values here is why CheckSetupInf reports an empty value as a line that is
    // never carried out.
    if (value.empty()) continue;
    pairs.Add(key + "=" + value);
  }
  return pairs;
}

// --- the registry-line parser

std::optional<TRegistryLine> ParseRegistryLine(const std::string& text, std::string* problem) {
  // fail stores the reason and yields std::nullopt, which converts to the empty optional at each
  // return; problem is left untouched when the line parses.
  const auto fail = [problem](const char* why) {
    if (problem != nullptr) *problem = why;
    return std::nullopt;
  };
  if (text.empty()) return fail("an empty line");
  TRegistryLine line;
  std::string rest = text;
  // Markers are matched case-sensitively at the very start, and at most one is removed; an
  // unmatched marker stays part of the key path.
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
  // For "Software\App:Path=C:\App" the key is "Software\App", the value name "Path" and the data
  // "C:\App"; "Software\App:=C:\App" writes the default value.
  if (colon != std::string::npos) {
    const size_t eq = rest.find('=', colon + 1);
    if (eq == std::string::npos) {
      return fail(
          "no \"=\" after the first \":\", which ends the key path (data with a \":\" and no "
          "value name is written KEY:=DATA)");
    }
    line.KeyPath = Trim(std::string_view(rest).substr(0, colon));
    line.ValueName = Trim(std::string_view(rest).substr(colon + 1, eq - colon - 1));
    rest.erase(0, eq + 1);
  } else {
    const size_t eq = rest.find('=');
    if (eq == std::string::npos) return fail("no \"=\"");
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
  // Data is trimmed after the type prefix is removed, so "DWORD: 5" gives "5".
  line.Data = Trim(rest);
  return line;
}

// Delete lines write nothing, so their data is never checked.
std::string RegistryDataProblem(const TRegistryLine& line) {
  if (line.Marker == RegLineMarker::DeleteKey || line.Marker == RegLineMarker::DeleteValue)
    return {};
  // Each HEX item is read with a "$" prefix, so "1F" is taken as hexadecimal 31. The item limit is
  // the same one FillBinaryBuffer applies, so the check and the run agree.
  if (line.Type == RegLineType::Number) {
    if (!TryStrToInt(line.Data))
      return Format("'%s' is not a valid integer value", line.Data.c_str());
  } else if (line.Type == RegLineType::Binary) {
    const std::vector<std::string> items = SplitHexItems(line.Data);
    if (items.size() > TSetupInfFile::kBinaryBufferSize) {
      return Format("%zu HEX: items, more than the %zu bytes a value can take", items.size(),
                    TSetupInfFile::kBinaryBufferSize);
    }
    for (const std::string& item : items) {
      if (!TryStrToInt("$" + item))
        return Format("'$%s' is not a valid integer value", item.c_str());
    }
  }
  return {};
}

// The problem is described with "setup INF" as the name of the file kind, as in the header's
// example.
std::string DescribeInfProblem(const TInfProblem& problem) {
  return ini::Describe(problem, "setup INF");
}

// --- checking an INF text

namespace {

enum class InfSectionKind { Registry, Links, Keys };

// Matching uses SameText, so a header in any letter case counts as known.
std::optional<InfSectionKind> KindOfSection(const std::string& name) {
  for (const os::RootKey root : kRegistrySections) {
    if (SameText(name, os::RootKeyName(root))) return InfSectionKind::Registry;
  }
  for (const LinkSection& section : kLinkSections) {
    if (SameText(name, section.name)) return InfSectionKind::Links;
  }
  for (const char* section : {kServerSection, kAttributeSection, kDeleteSection}) {
    if (SameText(name, section)) return InfSectionKind::Keys;
  }
  return std::nullopt;
}

// What is wrong with one key = value line of a registry or link section; empty when nothing.
std::string PairProblem(InfSectionKind kind, const std::string& key, const std::string& value) {
  // The buffer keeps a zero byte after the text, so at most 1,023 characters are read: a
  // 1,024-character value is reported as read only up to 1,023.
  if (value.size() >= kInfValueBufferSize) {
    return Format("a value of %zu characters: the setup reads only the first %zu", value.size(),
                  kInfValueBufferSize - 1);
  }
  if (value.empty()) return "an empty value: the setup never carries out this line";
  if (kind == InfSectionKind::Registry) {
    std::string problem;
    // The line is rebuilt as key=value, the form ReadInfSectionPairs hands to ProcessRegistryLine,
    // so it is parsed just as the setup would parse it.
    const std::optional<TRegistryLine> line = ParseRegistryLine(key + "=" + value, &problem);
    return line ? RegistryDataProblem(*line) : problem;
  }
  // Follows ProcessShellLinkSection: the arguments are removed first, then the icon part from the
  // first ";"; only a target of blanks alone or nothing is reported.
  std::string target = value;
  TakeArguments(target);
  // std::min turns a missing ";" (npos) into the string's size, so erase then removes nothing.
  target.erase(std::min(target.find(';'), target.size()));
  if (Trim(target).empty()) return "a link without a target";
  return {};
}

}  // namespace

std::vector<TInfProblem> CheckSetupInf(std::string_view text) {
  const ini::Document document(text);
  std::vector<TInfProblem> problems;
  // Each problem carries the line number, the section, the trimmed text of that line and the
  // message; walking sections and keys in order keeps the list in file order.
  const auto add = [&](int line, const std::string& section, const std::string& problem) {
    problems.push_back({line, section, Trim(document.LineText(line)), problem});
  };
  // Names of known sections already checked, compared case-insensitively; a repeat is reported
  // once on its header line and its keys are skipped.
  std::vector<std::string> seen;
  for (const ini::Document::Section& section : document.Sections()) {
    const std::optional<InfSectionKind> kind = KindOfSection(section.name);
    if (!kind) {
      add(section.line, section.name, "a section the setup does not know: it is never read");
      continue;
    }
    if (std::find_if(seen.begin(), seen.end(), [&](const std::string& name) {
          return SameText(name, section.name);
        }) != seen.end()) {
      add(section.line, section.name, "a repeated section: the setup reads only the first one");
      continue;
    }
    seen.push_back(section.name);
    // Models the key list the profile API fills: each name plus its zero byte, plus one final
    // zero. Keys "A" and "BC" need 1 + 2 + 3 = 6 bytes; the first key that pushes the count past
    // 8,192 is reported and the rest of the section is not checked.
    size_t listBytes = 1;  // the list's final zero byte
    std::vector<std::string> keys;
    for (const ini::Document::Key& key : section.keys) {
      listBytes += key.name.size() + 1;
      if (listBytes > kInfKeyListBufferSize) {
        add(key.line, section.name,
            Format("beyond the %zu bytes of key names the setup reads of a section: this line "
                   "and the ones after it are never carried out",
                   kInfKeyListBufferSize));
        break;
      }
      // Keys-kind sections count toward the list size, but their repeats and values are not
      // checked.
      if (*kind == InfSectionKind::Keys) continue;
      if (std::find_if(keys.begin(), keys.end(), [&](const std::string& name) {
            return SameText(name, key.name);
          }) != keys.end()) {
        add(key.line, section.name, "a repeated key: the setup carries out only its first line");
        continue;
      }
      keys.push_back(key.name);
      const std::string problem = PairProblem(*kind, key.name, key.value);
      if (!problem.empty()) add(key.line, section.name, problem);
    }
  }
  return problems;
}

// --- TSetupInfFile

bool TSetupInfFile::Fail(const std::string& file, const std::string& section,
                         const std::string& pair, const std::string& problem) {
  Failure = {0, section, pair, problem};
  try {
    TFileStream stream(file, os::FileMode::OpenRead);
    // Seeking to the end gives the size; the stream is moved back to the start before reading.
    const int64_t size = stream.Seek(0, 2);
    // The profile reader takes files of this size whole; a larger one is not looked through.
    if (size > kMaxInfTextForLines) return false;
    // The size is at most 64 MiB here, so the cast to int32_t for ReadBuffer keeps it whole.
    std::string bytes(static_cast<size_t>(size), '\0');
    stream.Seek(0, 0);
    stream.ReadBuffer(bytes.data(), static_cast<int32_t>(size));
    const ini::Document document(bytes);
    if (const ini::Document::Key* key = document.Find(section, TStringList::NameOf(pair))) {
      Failure.line = key->line;
      Failure.text = Trim(document.LineText(key->line));
    }
  } catch (const std::exception&) {
    // Without the file the line is named as the section reader gave it.
  }
  return false;
}

bool TSetupInfFile::Execute(const std::string& path) {
  // Reset so that a run that succeeds reports no problem; the first section giving false stops the
  // run and later sections do not run.
  Failure = {};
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

// Each item becomes one byte: "0A,FF" fills {0x0A,0xFF} and returns 2; the & 0xFF keeps the low
// byte, so "1FF" stores 0xFF.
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
  // Lines are carried out one at a time, so the lines before a failing one have already taken
  // effect.
  for (const std::string& pair : ReadInfSectionPairs(file, section)) {
    bool done = false;
    try {
      // Fail records the line and swallows its own file errors, then the registry error is
      // rethrown unchanged.
      done = ProcessRegistryLine(section, root, pair);
    } catch (const std::exception& e) {
      // The error leaves Execute as it was raised; Failure names the line it belongs to.
      Fail(file, section, pair, e.what());
      throw;
    }
    if (!done) return Fail(file, section, pair, lineProblem_);
  }
  return true;
}

bool TSetupInfFile::ProcessRegistryLine(const std::string& section, os::RootKey root,
                                        const std::string& text) {
  // Cleared so that a reason left by an earlier line is not reported for this one.
  lineProblem_.clear();
  const std::optional<TRegistryLine> line = ParseRegistryLine(text, &lineProblem_);
  if (!line) return false;
  TRegistry registry(root);
  const std::string key = "\\" + line->KeyPath;

  // For the delete markers a missing key or value still counts as success, and nothing is recorded
  // for the uninstaller.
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
    if (!size) {
      // FillBinaryBuffer fails only on too many items, so RegistryDataProblem reports that count;
      // a bad item raises instead.
      lineProblem_ = RegistryDataProblem(*line);
      return false;
    }
    binarySize = *size;
  } else if (line->Type == RegLineType::Number) {
    // StrToInt raises for text that is not a number, before anything is recorded or written.
    number = StrToInt(line->Data);
  } else {
    // Only string data gets folder macros expanded; the expansion can raise a registry access
    // error.
    stringData = ExpandFolderMacros(line->Data);
  }

  if (Recorder != nullptr) {
    // Before the write, so that RecordNewKeys sees the registry as it was.
    if (line->Marker == RegLineMarker::UninstallKey) {
      RecordNewKeys(root, line->KeyPath);
    } else if (line->Marker == RegLineMarker::UninstallValue) {
      // Records the section's root name, key path and value name, as in
      // "HKEY_CURRENT_USER\Software\App=Path".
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

// Example: with only "Software" existing, "Software\A\B" records "ROOT\Software\A\B" and then
// "ROOT\Software\A" and stops at "Software"; an existing key records nothing.
void TSetupInfFile::RecordNewKeys(os::RootKey root, const std::string& keyPath) {
  if (Recorder == nullptr) return;
  const TRegistry registry(root);
  const std::string rootName = os::RootKeyName(root);
  std::string path = keyPath;
  while (!path.empty() && !registry.KeyExists("\\" + path)) {
    Recorder->RegistryKeyList.Add(rootName + "\\" + path);
    const size_t slash = path.rfind('\\');
    // Cutting at the last backslash walks up one level; a path without a backslash becomes empty
    // and ends the loop.
    path = slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
}

bool TSetupInfFile::ProcessShellLinkSection(const std::string& file, const std::string& section,
                                            int csidl) {
  for (const std::string& pair : ReadInfSectionPairs(file, section)) {
    // Arguments are taken out before the ";" is looked for, so a ";" inside "<<...>>" does not
    // start the icon path.
    std::string value = TStringList::ValueOf(pair);
    TShellLinkInfo info;
    info.Arguments = TakeArguments(value);

    std::string name = TStringList::NameOf(pair);
    // A name such as "Readme.txt" keeps its extension; only a name without one gets ".lnk".
    if (ExtractFileExt(name).empty()) name += ".lnk";

    const size_t semicolon = value.find(';');
    if (semicolon != std::string::npos) {
      info.IconPath = ExpandFolderMacros(value.substr(semicolon + 1, kInfValueBufferSize));
      value.erase(semicolon);
    }
    info.TargetPath = ExpandFolderMacros(value);

    std::string linkPath;
    // With a recorder, the folders created for the link go to its FolderList, and the link file
    // goes to FileList after a successful CreateShellLink.
    const bool created = Recorder == nullptr
                             ? CreateShellLink(name, csidl, nullptr, linkPath, info)
                             : CreateShellLink(name, csidl, &Recorder->FolderList, linkPath, info);
    if (!created) return Fail(file, section, pair, "the link cannot be created");
    if (Recorder != nullptr) Recorder->FileList.Add(linkPath);
  }
  return true;
}

bool TSetupInfFile::RegisterServer(const std::string& path, bool doRegister) {
  return RegisterServerProblem(path, doRegister).empty();
}

// A return value of 0 counts as success; any other value is shown as eight hex digits, so -1
// appears as 0xFFFFFFFF.
std::string TSetupInfFile::RegisterServerProblem(const std::string& path, bool doRegister) {
  const std::string expanded = ExpandFolderMacros(path);
  std::optional<os::Module> module = os::Module::Load(expanded);
  if (!module) return "cannot load the server " + expanded;
  const char* name = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
  void* entry = module->GetProcAddress(name);
  if (entry == nullptr) return Format("the server %s has no %s", expanded.c_str(), name);
  const int32_t result = os::CallServerEntry(entry);
  if (result == 0) return {};
  return Format("%s of %s returned 0x%08X", name, expanded.c_str(), static_cast<uint32_t>(result));
}

bool TSetupInfFile::ProcessServerSection(const std::string& file) {
  for (const std::string& key : ReadInfSectionKeys(file, kServerSection)) {
    // Only an integer 0 unregisters; an empty or unreadable value registers.
    const std::string value = ReadInfValue(file, kServerSection, key, std::string());
    // PascalOrC syntax lets "0", "$0" or "0x0" unregister; text such as "no" is not an integer and
    // registers.
    const bool doRegister = TryStrToInt(value, IntSyntax::PascalOrC).value_or(1) != 0;
    const std::string problem = RegisterServerProblem(key, doRegister);
    // The pair is rebuilt as key=value so that Fail can find the line in the file.
    if (!problem.empty()) return Fail(file, kServerSection, key + "=" + value, problem);
  }
  return true;
}

bool TSetupInfFile::ProcessAttributeSection(const std::string& file) {
  for (const std::string& key : ReadInfSectionKeys(file, kAttributeSection)) {
    const std::string path = ExpandFolderMacros(key);
    // The letters are lowercased, so "RH" works as well; any other letter is ignored.
    const std::string letters =
        LowerCase(ReadInfValue(file, kAttributeSection, key, std::string()));
    uint32_t attributes = os::GetFileAttributes(path);
    // A file that does not exist is skipped without failing the section.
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
    // The result of the delete is not looked at, so a missing file does not fail the section.
    os::DeleteFile(ExpandFolderMacros(key));
  }
  return true;
}

}  // namespace kx

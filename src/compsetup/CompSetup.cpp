// The component manifest: versions, files and components, whether a component is needed, and
// its installation from a storage file with the completion actions.
#include "compsetup/CompSetup.h"

#include <algorithm>

#include "base/IniText.h"
#include "base/KxError.h"
#include "base/StringList.h"
#include "base/Text.h"
#include "compsetup/LogUtils.h"
#include "dialogs/Ui.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "streams/qvFileStg.h"
#include "system/FolderMacros.h"
#include "system/LockedFiles.h"
#include "system/Paths.h"
#include "system/Processes.h"
#include "system/Texts.h"

namespace kx {

namespace {

constexpr size_t kMaxVersionLength = 4096;
constexpr size_t kMaxLastPartLength = 255;
// Values of the manifest: a File value holds a path and a version of up to 4096 characters.
constexpr size_t kValueBufferSize = 8192;
// The key list of a section, read once to bound the File entries.
constexpr size_t kKeyListBufferSize = 1 << 20;
constexpr uint16_t kStorageFileMask = 0x0200;

constexpr const char* kCannotWrite =
    "Cannot write to file:\\n\"%s\"\\n\\nPossible reasons:\\n1. Disk is full or "
    "inaccessible.\\n2. The file is in use by system or another program.\\n3. Source data is "
    "corrupted.\\n\\nTIP: If disk is accessible and has enough free \\nspace, try to restart "
    "your machine, then try\\nagain. If the problem persists, please\\ncontact the product "
    "vendor.";

uint16_t VersionPart(const std::string& text) {
  // Kept in 16 bits, as a word takes an integer.
  return static_cast<uint16_t>(static_cast<uint32_t>(StrToInt(text)));
}

std::string ReadString(const std::string& file, const std::string& section, const char* key) {
  return os::GetPrivateProfileString(section.c_str(), key, "", kValueBufferSize, file);
}

int32_t ReadInteger(const std::string& file, const std::string& section, const char* key) {
  return StrToIntDef(ReadString(file, section, key), 0);
}

// The number N of a key "FileN" (N above 0, written without leading zeros); nothing for any
// other key.
std::optional<int32_t> FileKeyNumber(const std::string& key) {
  if (key.size() <= 4 || !StartsWithText(key, "File")) return std::nullopt;
  const std::string digits = key.substr(4);
  const std::optional<int32_t> n = TryStrToInt(digits);
  if (!n || *n <= 0 || std::to_string(*n) != digits) return std::nullopt;
  return n;
}

// Every N up to count for which the section has a key "FileN" (N written without leading
// zeros), in ascending order.
std::vector<int32_t> FileKeys(const std::string& file, const std::string& section, int32_t count) {
  const std::string keys =
      os::GetPrivateProfileString(section.c_str(), nullptr, "", kKeyListBufferSize, file);
  std::vector<int32_t> numbers;
  size_t start = 0;
  while (start < keys.size()) {
    size_t end = keys.find('\0', start);
    if (end == std::string::npos) end = keys.size();
    const std::string key = keys.substr(start, end - start);
    start = end + 1;
    const std::optional<int32_t> n = FileKeyNumber(key);
    if (n && *n <= count) numbers.push_back(*n);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// The storage handle of the handle interface, closed on every way out.
class StorageHandle {
 public:
  StorageHandle() = default;
  ~StorageHandle() {
    if (handle_ != nullptr) StgClose(handle_);
  }
  StorageHandle(const StorageHandle&) = delete;
  StorageHandle& operator=(const StorageHandle&) = delete;

  // False when the storage cannot be opened (missing, unreadable, not a storage file).
  bool Open(const std::string& path) {
    try {
      return StgOpen(path, "", handle_) == StgResult::Ok;
    } catch (const std::exception&) {
      handle_ = nullptr;
      return false;
    }
  }
  StgHandle Get() const { return handle_; }

 private:
  StgHandle handle_ = nullptr;
};

}  // namespace

// --- versions

os::FileVersion ParseVersion(const std::string& text) {
  os::FileVersion version;
  std::string parts[4];
  std::string rest = text;
  for (int i = 0; i < 3; ++i) {
    const size_t dot = rest.find('.');
    if (dot == std::string::npos) return version;
    parts[i] = rest.substr(0, dot);
    rest.erase(0, dot + 1);
  }
  parts[3] = rest.substr(0, kMaxLastPartLength);
  version.major = VersionPart(parts[0]);
  version.minor = VersionPart(parts[1]);
  version.release = VersionPart(parts[2]);
  version.build = VersionPart(parts[3]);
  return version;
}

os::FileVersion GetFileVersion(const std::string& path) {
  return os::GetFileVersion(path).value_or(os::FileVersion{});
}

bool VersionSatisfies(const os::FileVersion& installed, const os::FileVersion& required) {
  if (installed.major == 0) return true;
  return installed.major >= required.major && installed.minor >= required.minor &&
         installed.release >= required.release && installed.build >= required.build;
}

// --- files

TCompSetupFile::TCompSetupFile(const std::string& value) {
  // Blanks around the path and the version are the manifest's layout, not part of them.
  const size_t comma = value.find(',');
  if (comma == std::string::npos) {
    Path = Trim(value);
  } else {
    Path = Trim(value.substr(0, comma));
    Version = Trim(value.substr(comma + 1, kMaxVersionLength));
  }
  Path = ExpandFolderMacros(Path);
  Logger().Log(Format("InetSetupFile.Create: \"%s\", \"%s\"", Path.c_str(), Version.c_str()));
}

bool TCompSetupFile::IsInfFile() const {
  return LowerCase(ExtractFileExt(Path)) == ".inf";
}

bool TCompSetupFile::IsInstalled() {
  if (evaluated_) return installed_;
  evaluated_ = true;
  if (Version == "0.0.0.0") {
    installed_ = false;
  } else if (IsInfFile()) {
    installed_ = true;
  } else if (!os::FileExists(Path)) {
    installed_ = false;
  } else if (Version.empty()) {
    installed_ = true;
  } else {
    // A version that does not parse leaves the file judged "not installed" for good.
    installed_ = false;
    installed_ = VersionSatisfies(GetFileVersion(Path), ParseVersion(Version));
  }
  return installed_;
}

// --- components

TCompSetupComponent::TCompSetupComponent(const std::string& manifestFile,
                                         const std::string& section)
    : Name(section) {
  Logger().Log(Format("InetSetupComponent.Create: \"%s\"", section.c_str()));
  const std::string& f = manifestFile;
  Description = ReadString(f, section, "Description");
  WebAddress = ReadString(f, section, "WebAddress");
  LocalAddress = ExpandFolderMacros(ReadString(f, section, "LocalAddress"));
  const int32_t fileCount = ReadInteger(f, section, "FileCount");
  WebSize = ReadInteger(f, section, "WebSize");
  OnDoneCommand = ExpandFolderMacros(ReadString(f, section, "OnDone.Command"));
  OnDoneParam = ReadString(f, section, "OnDone.Param");
  OnDoneInfFile = ExpandFolderMacros(ReadString(f, section, "OnDone.InfFile"));
  if (fileCount <= 0) return;
  int32_t previous = 0;
  for (int32_t n : FileKeys(f, section, fileCount)) {
    if (n > previous + 1) Files.push_back(std::make_unique<TCompSetupFile>(""));
    const std::string key = "File" + std::to_string(n);
    Files.push_back(std::make_unique<TCompSetupFile>(ReadString(f, section, key.c_str())));
    previous = n;
  }
  if (fileCount > previous) Files.push_back(std::make_unique<TCompSetupFile>(""));
}

bool TCompSetupComponent::IsNeeded() {
  if (evaluated_) return Needed;
  for (const auto& file : Files) {
    evaluated_ = true;
    Needed = !file->IsInstalled();
    if (Needed) break;
  }
  return Needed;
}

bool TCompSetupComponent::InstallFromStorage(const std::string& storagePath,
                                             TStringList* temporaries, TStringList* finals) {
  StorageHandle storage;
  if (!storage.Open(storagePath)) return false;
  bool ok = true;
  size_t i = 0;
  while (i < Files.size() && ok) {
    TCompSetupFile& file = *Files[i];
    if (file.IsInstalled() && !file.IsInfFile()) {
      ++i;
      continue;
    }
    TStgSearchPattern pattern;
    pattern.name = ExtractFileName(file.Path).substr(0, stg::kMaxNameLength);
    pattern.mask = kStorageFileMask;
    TStgFoundRecord found;
    ok = StgFindFirst(storage.Get(), &pattern, found) == StgResult::Ok;
    StgFindClose(storage.Get(), found);
    if (ok) {
      ForceDirectories(ExtractFileDir(file.Path));
      PrepareLockedFile(file.Path, temporaries, finals);
      ok = StgExtract(storage.Get(), found.id, file.Path) == StgResult::Ok;
    }
    if (ok) {
      ++i;
      continue;
    }
    // The path goes into the text after its line breaks are expanded, so that a "\n" inside a
    // path stays as it is.
    const int answer =
        Ui().MessageBox(ReplaceAll(ExpandLineBreaks(kCannotWrite), "%s", file.Path), "Error",
                        Mb::AbortRetryIgnore | Mb::IconError | Mb::SetForeground);
    if (answer == Id::Retry) {
      ok = true;
    } else if (answer == Id::Ignore) {
      ok = true;
      ++i;
    }
  }
  return ok;
}

bool TCompSetupComponent::RunOnDoneInf() {
  if (OnDoneInfFile.empty()) return true;
  return InfFile.Execute(OnDoneInfFile);
}

bool TCompSetupComponent::RunOnDoneCommand() {
  if (OnDoneCommand.empty()) return true;
  return RunAndWait(OnDoneCommand, OnDoneParam, os::Show::Show) == 0;
}

// --- checking a manifest text

namespace {

constexpr const char* kManifestKeys[] = {"Description",    "WebAddress",  "LocalAddress",
                                         "WebSize",        "FileCount",   "OnDone.InfFile",
                                         "OnDone.Command", "OnDone.Param"};

void CheckComponent(const ini::Document& document, const ini::Document::Section& section,
                    std::vector<ini::Problem>& problems) {
  const auto add = [&](int line, const std::string& problem) {
    problems.push_back({line, section.name, Trim(document.LineText(line)), problem});
  };
  const auto value = [&](const char* key) -> const ini::Document::Key* {
    return document.Find(section.name, key);
  };
  for (const ini::Document::Key& key : section.keys) {
    const bool known = FileKeyNumber(key.name) ||
                       std::any_of(std::begin(kManifestKeys), std::end(kManifestKeys),
                                   [&](const char* name) { return SameText(name, key.name); });
    if (!known) {
      add(key.line, "a key the component setup does not read");
    } else if (key.value.size() >= kValueBufferSize) {
      add(key.line, Format("a value of %zu characters: the setup reads only the first %zu",
                           key.value.size(), kValueBufferSize - 1));
    }
  }
  int32_t fileCount = 0;
  if (const ini::Document::Key* count = value("FileCount")) {
    const std::optional<int32_t> n = TryStrToInt(count->value);
    if (!n) {
      add(count->line, "FileCount '" + count->value + "' is not a number: it reads as 0 files");
    } else {
      fileCount = *n;
    }
  }
  for (int32_t i = 1; i <= fileCount; ++i) {
    const std::string name = "File" + std::to_string(i);
    const ini::Document::Key* file = value(name.c_str());
    if (file == nullptr) {
      add(value("FileCount")->line,
          Format("FileCount is %d, but there is no %s: the component would always be needed",
                 fileCount, name.c_str()));
      break;
    }
    const size_t comma = file->value.find(',');
    if (Trim(file->value.substr(0, comma)).empty()) {
      add(file->line, "a file without a path: the component would always be needed");
      continue;
    }
    if (comma == std::string::npos) continue;
    try {
      ParseVersion(Trim(file->value.substr(comma + 1, kMaxVersionLength)));
    } catch (const std::exception& e) {
      add(file->line, std::string("the version is not made of numbers: ") + e.what());
    }
  }
  if (fileCount > 0) {
    const ini::Document::Key* web = value("WebAddress");
    const ini::Document::Key* size = value("WebSize");
    const ini::Document::Key* local = value("LocalAddress");
    const bool downloadable =
        web != nullptr && !web->value.empty() && size != nullptr && StrToIntDef(size->value, 0) > 0;
    const bool hasLocal = local != nullptr && !local->value.empty();
    if (!downloadable && !hasLocal) {
      add(section.line,
          "nowhere to get the component from: give a WebAddress with a WebSize above 0, or a "
          "LocalAddress");
    }
  }
}

}  // namespace

std::vector<ini::Problem> CheckManifest(std::string_view text,
                                        const std::vector<std::string>& components) {
  const ini::Document document(text);
  std::vector<ini::Problem> problems;
  for (const std::string& name : components) {
    const ini::Document::Section* section = document.Find(name);
    if (section == nullptr) {
      problems.push_back({0, name, "", "the manifest has no section for the component"});
      continue;
    }
    CheckComponent(document, *section, problems);
  }
  return problems;
}

}  // namespace kx

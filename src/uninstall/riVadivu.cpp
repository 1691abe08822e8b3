// riVadivu, the uninstaller: the checks that keep it inside what a setup recorded, the removal in
// its order, the report and the program's run.
#include "uninstall/riVadivu.h"

#include <algorithm>
#include <cctype>

#include "base/Text.h"
#include "dialogs/Ui.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "streams/FileStream.h"
#include "system/FolderMacros.h"
#include "system/LockedFiles.h"
#include "system/Paths.h"
#include "system/Processes.h"
#include "system/Registry.h"

namespace kx {

namespace {

// The report lists at most this many items under each heading and sums up the rest in one line.
// For example, 20 refused items show as 15 lines followed by "... and 5 more".
constexpr size_t kListedItems = 15;  // items of one kind the report names before "and N more"
constexpr size_t kListedNames = 5;   // names of what a kept folder still holds

// Keys that hold what Windows and other programs need: none of them, and no key above one of
// them, is ever removed.
struct ProtectedKey {
  os::RootKey root;
  const char* path;
};
// CheckRecordedKey compares whole-key entries against this table with IsSameOrBelow(key.path,
// recorded path). So a recorded key is refused when it equals a listed key or lies above one. For
// example, "HKEY_LOCAL_MACHINE\Software" is refused because Software\Classes lies below it. The
// ClassesRoot entry "*" is the literal key of that name.
constexpr ProtectedKey kProtectedKeys[] = {
    {os::RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {os::RootKey::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion"},
    {os::RootKey::LocalMachine, "Software\\Classes"},
    {os::RootKey::LocalMachine, "Software\\Policies"},
    {os::RootKey::LocalMachine, "Software\\Ardevo Systems\\Uninstall Icons"},
    {os::RootKey::LocalMachine, "System\\CurrentControlSet\\Control\\Session Manager"},
    {os::RootKey::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion"},
    {os::RootKey::CurrentUser, "Software\\Classes"},
    {os::RootKey::CurrentUser, "Software\\Policies"},
    {os::RootKey::ClassesRoot, "CLSID"},
    {os::RootKey::ClassesRoot, "Interface"},
    {os::RootKey::ClassesRoot, "TypeLib"},
    {os::RootKey::ClassesRoot, "AppID"},
    {os::RootKey::ClassesRoot, "*"},
    {os::RootKey::ClassesRoot, "AllFilesystemObjects"},
    {os::RootKey::ClassesRoot, "Directory"},
    {os::RootKey::ClassesRoot, "Drive"},
    {os::RootKey::ClassesRoot, "Folder"},
    {os::RootKey::ClassesRoot, "Unknown"},
};

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads path[0] without a size check, so it is called only after HasDrive has accepted the path.
char UpperDrive(const std::string& path) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

// Accepts only "X:\" or "X:/" at the start. "C:" alone, "C:file" and UNC paths such as
// "\\server\share" all fail.
bool HasDrive(const std::string& path) {
  return path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

// Parts of a path or key split at backslashes (and, for paths, slashes, which Windows reads as
// backslashes).
std::vector<std::string> SplitParts(std::string_view text, std::string_view separators) {
  // Consecutive, leading or trailing separators yield empty parts, and callers reject those as
  // malformed. "a\\b" gives "a", "", "b"; an empty text gives one empty part.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find_first_of(separators, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// "child" lies at or below "ancestor" (key paths, without regard to case).
bool IsSameOrBelow(const std::string& child, const std::string& ancestor) {
  // The backslash check at the boundary keeps "Software\ClassesX" from counting as below
  // "Software\Classes". Only backslashes count here, so this suits key paths and folders already
  // split with backslashes.
  return SameText(child, ancestor) ||
         (child.size() > ancestor.size() && child[ancestor.size()] == '\\' &&
          SameText(std::string_view(child).substr(0, ancestor.size()), ancestor));
}

struct KeyName {
  os::RootKey root;
  std::string path;  // below the root, without leading backslash
};

// "HKEY_LOCAL_MACHINE\Software\X" split into root and path; nothing for another root.
std::optional<KeyName> SplitKey(const std::string& key) {
  // Without a backslash the whole text is taken as the root name and the path is empty. HKEY_USERS
  // is turned away along with unknown roots, so entries under it fail CheckRecordedKey.
  const size_t slash = key.find('\\');
  const std::optional<os::RootKey> root =
      os::RootKeyFromName(std::string_view(key).substr(0, slash));
  if (!root || *root == os::RootKey::Users) return std::nullopt;
  return KeyName{*root, slash == std::string::npos ? std::string() : key.substr(slash + 1)};
}

// The folders that are part of the system: never removed, nor any folder above one of them.
std::vector<std::string> SystemFolders() {
  // Trailing backslashes are stripped so that these folders compare in the same form as recorded
  // folders, which RemoveFolders also strips. Empty results, such as a folder the system did not
  // report, are dropped.
  std::vector<std::string> folders = {os::GetWindowsDirectory(),
                                      os::GetSystemDirectory(),
                                      os::GetTempPath(),
                                      ExpandFolderMacros("<ProgramFilesDir>"),
                                      ExpandFolderMacros("<CommonFilesDir>"),
                                      ExtractFileDir(ExpandFolderMacros(kUninstallerPath))};
  for (int csidl :
       {os::Csidl::Desktop, os::Csidl::Programs, os::Csidl::SendTo, os::Csidl::StartMenu}) {
    if (std::optional<std::string> folder = os::GetSpecialFolder(csidl)) {
      folders.push_back(*folder);
    }
  }
  for (std::string& folder : folders)
    folder = ExcludeTrailingBackslash(folder);
  std::erase_if(folders, [](const std::string& folder) { return folder.empty(); });
  return folders;
}

// True when a system folder lies at or below folder, so both a system folder and any of its
// ancestors are refused. For example, "C:\Program Files\App" passes, but "C:\Program Files" itself
// does not.
bool IsSystemFolder(const std::string& folder, const std::vector<std::string>& systemFolders) {
  const std::string path = ExcludeTrailingBackslash(folder);
  return std::any_of(systemFolders.begin(), systemFolders.end(),
                     [&](const std::string& system) { return IsSameOrBelow(system, path); });
}

std::string ValueItem(const std::string& key, const std::string& name) {
  return name.empty() ? key + " (default value)" : key + " (value \"" + name + "\")";
}

// Lines end in "\r\n" for the message box; on Linux, main's Print converts them to plain line
// ends. A reason, when present, follows the item after ": ".
void AppendList(std::string& text, const std::string& heading,
                const std::vector<TUninstallItem>& items) {
  if (items.empty()) return;
  text += "\r\n\r\n" + heading;
  for (size_t i = 0; i < items.size() && i < kListedItems; ++i) {
    text += "\r\n  " + items[i].item;
    if (!items[i].reason.empty()) text += ": " + items[i].reason;
  }
  if (items.size() > kListedItems) {
    text += Format("\r\n  ... and %zu more", items.size() - kListedItems);
  }
}

std::string ReadWholeFile(const std::string& path) {
  TFileStream file(path, os::FileMode::OpenRead);
  const int64_t size = file.Size();
  // The size is checked before any bytes are loaded. EUninstallInfoError makes RunUninstaller
  // report the file as damaged, with nothing removed.
  if (size > static_cast<int64_t>(kMaxUninstallInfoSize)) {
    throw EUninstallInfoError("the file is too large");
  }
  TMemoryStream bytes;
  bytes.LoadFrom(file, size);
  return bytes.Bytes();
}

}  // namespace

// --- checks

std::string CheckRecordedPath(const std::string& path, const std::string& allowedDrives) {
  // An empty result means the path is accepted; otherwise the result is the reason shown in the
  // report. For example, with allowed drives "C": "D:\App\x.dll" fails on its drive, "C:\" is a
  // root, "C:\App\..\Windows" has a dot-only part, and "C:\App\\x" has an empty part.
  if (!HasDrive(path)) return "is not a full path with a drive letter";
  const char drive = UpperDrive(path);
  if (allowedDrives.find(drive) == std::string::npos) {
    return Format("is on drive %c:, where neither the product nor Windows is", drive);
  }
  std::string_view rest = std::string_view(path).substr(3);
  if (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) rest.remove_suffix(1);
  if (rest.empty()) return "is the root folder of a drive";
  for (const std::string& part : SplitParts(rest, "\\/")) {
    if (part.empty()) return "is not a well-formed path";
    if (part.find_first_not_of(". ") == std::string::npos) return "has a \"..\" part";
    for (char c : part) {
      // A colon after the drive is refused here too, along with wildcards and control characters.
      if (static_cast<unsigned char>(c) < 32 ||
          std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
        return "holds characters that no file name has";
      }
    }
  }
  return {};
}

// Value entries only need a known root and a well-formed path. An empty path splits into one empty
// part, so a bare root is always refused.
std::string CheckRecordedKey(const std::string& key, bool wholeKey) {
  const std::optional<KeyName> name = SplitKey(key);
  if (!name) {
    return "is not a key of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_CLASSES_ROOT";
  }
  const std::vector<std::string> parts = SplitParts(name->path, "\\");
  if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); })) {
    return "is not a well-formed key";
  }
  if (!wholeKey) return {};
  // A first-level key such as HKEY_CURRENT_USER\Software is refused as a whole key. Below
  // HKEY_CLASSES_ROOT a single-part key such as an extension key may go, unless the table lists
  // it.
  if (parts.size() == 1 && name->root != os::RootKey::ClassesRoot) {
    return "is a key that Windows and other programs need";
  }
  for (const ProtectedKey& key : kProtectedKeys) {
    if (key.root == name->root && IsSameOrBelow(key.path, name->path)) {
      return "is a key that Windows and other programs need";
    }
  }
  return {};
}

// --- TUninstaller

TUninstaller::TUninstaller(std::string infPath) : infPath_(std::move(infPath)) {
  // The allowed drives are those of the INF itself and of Windows, each letter once. With the INF
  // on D: and Windows on C:, the set becomes "DC".
  for (const std::string& path : {infPath_, os::GetWindowsDirectory()}) {
    if (HasDrive(path) && allowedDrives_.find(UpperDrive(path)) == std::string::npos) {
      allowedDrives_ += UpperDrive(path);
    }
  }
}

// Run refuses to start until this has succeeded. A parse that raises leaves loaded_ false and
// info_ unchanged.
const TUninstallInfo& TUninstaller::Load() {
  info_ = ParseUninstallInfo(ReadWholeFile(infPath_));
  loaded_ = true;
  return info_;
}

std::string TUninstaller::ProductName() const {
  // ParseUninstallInfo requires the ProgramName key but not a value for it, so the INF's file name
  // stands in for an empty name.
  return info_.ProgramName.empty() ? ExtractFileName(infPath_) : info_.ProgramName;
}

// The order matters. Files and the INF go first so their folders can be empty when RemoveFolders
// reaches them. The after-uninstall program runs last, once everything recorded has been handled.
TUninstallReport TUninstaller::Run() {
  TUninstallReport report;
  if (!loaded_) throw Exception("The uninstall information has not been read");
  RemoveFiles(report);
  RemoveInfFile(report);
  RemoveFolders(report);
  RemoveRegistryEntries(report);
  RemoveUninstallEntries(report);
  RunAfterUninstall(report);
  return report;
}

bool TUninstaller::IsScheduled(const std::string& path) const {
  // scheduled_ holds upper-cased paths, so this lookup ignores case the way UpperCase does.
  return std::find(scheduled_.begin(), scheduled_.end(), UpperCase(path)) != scheduled_.end();
}

// On NT, files and folders are queued through MoveFileEx with an empty target. On the Windows 95
// family, only files can be queued, through wininit entries, and any Exception while writing them
// counts as not scheduled. Only successful requests are remembered for IsScheduled.
bool TUninstaller::ScheduleDeletion(const std::string& path, bool isFolder) {
  bool scheduled = false;
  if (IsWindowsNT()) {
    scheduled = os::MoveFileEx(path, "", os::MoveFlags::DelayUntilReboot);
  } else if (!isFolder) {
    // The Windows 95 family removes files at start-up, but no folders.
    try {
      WriteWininitEntries({path}, nullptr);
      scheduled = true;
    } catch (const Exception&) {
    }
  }
  if (scheduled) scheduled_.push_back(UpperCase(path));
  return scheduled;
}

void TUninstaller::DeleteOrSchedule(const std::string& path, TUninstallReport& report) {
  const uint32_t attributes = os::GetFileAttributes(path);
  if (attributes == os::FileAttr::Invalid) return;  // already gone
  // The read-only attribute is replaced so that the delete is not refused for it.
  if (attributes & os::FileAttr::ReadOnly) os::SetFileAttributes(path, os::FileAttr::Archive);
  if (os::DeleteFile(path)) {
    ++report.removed;
  } else if (ScheduleDeletion(path, false)) {
    report.atRestart.push_back(path);
  } else {
    report.failed.push_back({path, "could not be removed"});
  }
}

// A missing file passes the folder check and then returns silently in DeleteOrSchedule, so it
// counts nowhere in the report.
void TUninstaller::RemoveFiles(TUninstallReport& report) {
  for (const std::string& file : info_.Files) {
    if (std::string reason = CheckRecordedPath(file, allowedDrives_); !reason.empty()) {
      report.refused.push_back({file, reason});
      continue;
    }
    const uint32_t attributes = os::GetFileAttributes(file);
    if (attributes != os::FileAttr::Invalid && (attributes & os::FileAttr::Directory)) {
      report.refused.push_back({file, "is a folder, not a file"});
      continue;
    }
    DeleteOrSchedule(file, report);
  }
}

void TUninstaller::RemoveInfFile(TUninstallReport& report) {
  // Read whole before; removed before the folders so that the folder holding it can go too.
  DeleteOrSchedule(infPath_, report);
}

void TUninstaller::RemoveFolders(TUninstallReport& report) {
  // Children before parents: the reverse of the recorded order, and deeper paths first in case
  // the file was rewritten out of order.
  std::vector<std::string> folders(info_.Folders.rbegin(), info_.Folders.rend());
  // The sort orders folders by part count, deepest first. stable_sort keeps the reversed recorded
  // order among equal depths. For example, C:\A, C:\A\B, C:\C is reversed to C:\C, C:\A\B, C:\A,
  // then sorted to C:\A\B, C:\C, C:\A.
  std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return SplitParts(ExcludeTrailingBackslash(a), "\\/").size() >
           SplitParts(ExcludeTrailingBackslash(b), "\\/").size();
  });
  const std::vector<std::string> systemFolders = SystemFolders();
  for (const std::string& recorded : folders) {
    if (std::string reason = CheckRecordedPath(recorded, allowedDrives_); !reason.empty()) {
      report.refused.push_back({recorded, reason});
      continue;
    }
    const std::string folder = ExcludeTrailingBackslash(recorded);
    if (IsSystemFolder(folder, systemFolders)) {
      report.refused.push_back({folder, "is a folder that Windows or other programs need"});
      continue;
    }
    const uint32_t attributes = os::GetFileAttributes(folder);
    if (attributes == os::FileAttr::Invalid) continue;  // already gone
    if (!(attributes & os::FileAttr::Directory)) {
      report.refused.push_back({folder, "is a file, not a folder"});
      continue;
    }
    // Entries already queued for the restart do not keep the folder. Any other entry keeps it, and
    // the report names the first five, sorted by CompareText.
    std::vector<std::string> others;
    bool pending = false;
    for (const os::FindData& entry : os::ListFolder(folder)) {
      if (IsScheduled(folder + "\\" + entry.name)) {
        pending = true;
      } else {
        others.push_back(entry.name);
      }
    }
    if (!others.empty()) {
      std::sort(others.begin(), others.end(),
                [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
      std::string names;
      for (size_t i = 0; i < others.size() && i < kListedNames; ++i)
        names += (i > 0 ? ", " : "") + others[i];
      if (others.size() > kListedNames)
        names += Format(" and %zu more", others.size() - kListedNames);
      report.kept.push_back({folder, "still holds " + names});
    } else if (!pending && os::RemoveDirectory(folder)) {
      ++report.removed;
    } else if (ScheduleDeletion(folder, true)) {
      report.atRestart.push_back(folder);
    } else if (pending) {
      report.kept.push_back({folder, "still holds files that go at the next restart"});
    } else {
      report.failed.push_back({folder, "could not be removed"});
    }
  }
}

void TUninstaller::RemoveRegistryEntries(TUninstallReport& report) {
  // Values first: a key removed first would take them along, and the counts would lie.
  for (bool wholeKeys : {false, true}) {
    for (const TUninstallInfo::RegistryEntry& entry : info_.Registry) {
      if (entry.wholeKey != wholeKeys) continue;
      const std::string item = wholeKeys ? entry.key : ValueItem(entry.key, entry.valueName);
      if (std::string reason = CheckRecordedKey(entry.key, wholeKeys); !reason.empty()) {
        report.refused.push_back({item, reason});
        continue;
      }
      // CheckRecordedKey returns an empty reason only after SplitKey has succeeded, so the
      // optional holds a value here.
      const KeyName name = *SplitKey(entry.key);
      TRegistry registry(name.root);
      const std::string path = "\\" + name.path;
      // A key or value that no longer exists is skipped without being counted, the same as a
      // missing file.
      if (!registry.KeyExists(path)) continue;
      bool removed = false;
      if (wholeKeys) {
        removed = registry.DeleteKey(path);
      } else {
        if (!registry.OpenKey(path, false)) {
          report.failed.push_back({item, "could not be removed"});
          continue;
        }
        if (!registry.ValueExists(entry.valueName)) continue;
        removed = registry.DeleteValue(entry.valueName);
      }
      if (removed) {
        ++report.removed;
      } else {
        report.failed.push_back({item, "could not be removed"});
      }
    }
  }
}

void TUninstaller::RemoveUninstallEntries(TUninstallReport& report) {
  const std::string uninstallRoot =
      std::string(os::RootKeyName(os::RootKey::LocalMachine)) + "\\" + kUninstallKeyPath;
  for (const std::string& key : info_.UninstallKeys) {
    // Only a product's own entry directly below the Uninstall key.
    const std::string product = key.substr(std::min(key.size(), uninstallRoot.size()));
    if (!StartsWithText(key, uninstallRoot) || product.empty() ||
        product.find('\\') != std::string::npos) {
      report.refused.push_back({key, "is not a product's entry under the Uninstall key"});
      continue;
    }
    TRegistry registry(os::RootKey::LocalMachine);
    const std::string path = "\\" + std::string(kUninstallKeyPath) + product;
    if (!registry.KeyExists(path)) continue;
    if (registry.DeleteKey(path)) {
      ++report.removed;
    } else {
      report.failed.push_back({key, "could not be removed"});
    }
  }

  // The icon value is named after the product, the same way RegisterUninstall wrote it.
  if (info_.ProgramName.empty()) return;
  TRegistry icons(os::RootKey::LocalMachine);
  if (!icons.OpenKey("\\" + std::string(kUninstallIconsKeyPath), false) ||
      !icons.ValueExists(info_.ProgramName)) {
    return;
  }
  if (icons.DeleteValue(info_.ProgramName)) {
    ++report.removed;
  } else {
    report.failed.push_back({ValueItem(std::string(os::RootKeyName(os::RootKey::LocalMachine)) +
                                           "\\" + kUninstallIconsKeyPath,
                                       info_.ProgramName),
                             "could not be removed"});
  }
}

void TUninstaller::RunAfterUninstall(TUninstallReport& report) {
  if (info_.AfterUninstall.empty()) return;
  // RunAndWait reports -1 when the program cannot be started or its exit code cannot be read. Any
  // other exit code of the program is not judged here.
  if (RunAndWait(info_.AfterUninstall, info_.AfterUninstallParamString, os::Show::Normal) < 0) {
    report.failed.push_back({info_.AfterUninstall, "could not be started"});
  }
}

// --- the report and the program

std::string DescribeReport(const std::string& product, const TUninstallReport& report) {
  std::string text = product + " was removed from your system";
  text += report.Complete() ? "." : ", except for what is listed below.";
  AppendList(text, "Kept, because the folder is not empty:", report.kept);
  AppendList(text, "Not removed, because it lies outside what a setup records:", report.refused);
  AppendList(text, "Could not be removed:", report.failed);
  std::vector<TUninstallItem> atRestart;
  // Restart items get an empty reason, so AppendList prints the path alone.
  for (const std::string& path : report.atRestart)
    atRestart.push_back({path, ""});
  AppendList(text, "In use now, removed when you restart your computer:", atRestart);
  return text;
}

namespace {

constexpr const char* kUsage = "usage: riVadivu [/silent] INFPATH";
constexpr uint32_t kQuestionStyle = Mb::YesNo | Mb::IconQuestion | Mb::SetForeground;
constexpr uint32_t kIconMask = 0xF0;

std::string Unquote(const std::string& text) {
  // Strips only one pair of quotes, and only when they enclose the whole text.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

std::vector<std::string> UninstallerArguments(std::string_view commandLine) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  size_t at = 0;
  while (at < commandLine.size() && isBlank(commandLine[at]))
    ++at;
  // The program's name: up to the closing quote, or up to the first blank.
  if (at < commandLine.size() && commandLine[at] == '"') {
    const size_t close = commandLine.find('"', at + 1);
    at = close == std::string_view::npos ? commandLine.size() : close + 1;
  } else {
    while (at < commandLine.size() && !isBlank(commandLine[at]))
      ++at;
  }
  std::vector<std::string> args;
  std::string rest = Trim(commandLine.substr(at));
  const size_t switchLength = std::string_view(kSilentSwitch).size();
  if (rest.size() >= switchLength && SameText(rest.substr(0, switchLength), kSilentSwitch) &&
      (rest.size() == switchLength || isBlank(rest[switchLength]))) {
    args.push_back(rest.substr(0, switchLength));
    rest = Trim(rest.substr(switchLength));
  }
  if (!rest.empty()) args.push_back(rest);
  return args;
}

int RunUninstaller(const std::vector<std::string>& args, const Printer& print) {
  size_t first = 0;
  const bool silent = !args.empty() && SameText(args[0], kSilentSwitch);
  if (silent) first = 1;
  std::string path;
  // Arguments after the switch are joined with single blanks. This rebuilds a path with blanks
  // when the shell split it into several arguments.
  for (size_t i = first; i < args.size(); ++i)
    path += (i > first ? " " : "") + args[i];
  path = Unquote(Trim(path));
  // A message box, or in a silent run the printer (problems are those with the error icon).
  const auto tell = [&](const std::string& text, const std::string& caption, uint32_t style) {
    // A silent run shows no box at all; without a printer it reports nothing.
    if (!silent) {
      Ui().MessageBox(text, caption, style);
    } else if (print) {
      // Only the icon part of the style decides whether a message counts as a problem.
      print(text, (style & kIconMask) == Mb::IconError);
    }
  };
  if (path.empty()) {
    tell(kUsage, "Uninstall", Mb::Ok | Mb::IconError);
    return UninstallExit::Usage;
  }

  // The full path gives CheckRecordedPath's drive list a drive letter even for a relative
  // argument.
  TUninstaller uninstaller(os::GetFullPathName(path));
  const std::string caption = "Uninstall";
  try {
    uninstaller.Load();
  } catch (const EUninstallInfoError& e) {
    tell(Format("The uninstall information %s is damaged: %s.\r\n\r\nNothing was removed.",
                path.c_str(), e.what()),
         caption, Mb::Ok | Mb::IconError);
    return UninstallExit::BadInfo;
  } catch (const Exception& e) {
    tell(Format("The uninstall information %s cannot be read.\r\n\r\nNothing was removed.",
                path.c_str()),
         caption, Mb::Ok | Mb::IconError);
    return UninstallExit::BadInfo;
  }

  const std::string product = uninstaller.ProductName();
  // Any answer but Yes cancels the run before anything is removed. Silent runs skip the question.
  if (!silent && Ui().MessageBox("Do you want to remove " + product + " from your system?",
                                 caption + " " + product, kQuestionStyle) != Id::Yes) {
    return UninstallExit::Cancelled;
  }
  // An exception from Run passes out to main, which keeps whatever was already removed.
  const TUninstallReport report = uninstaller.Run();
  tell(DescribeReport(product, report), caption + " " + product,
       Mb::Ok | (report.Complete() ? Mb::IconInformation : Mb::IconWarning));
  // The exit code follows the report: Removed only when Complete() holds, SomeKept otherwise.
  return report.Complete() ? UninstallExit::Removed : UninstallExit::SomeKept;
}

}  // namespace kx

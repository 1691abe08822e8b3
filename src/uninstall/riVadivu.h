// riVadivu, the uninstaller: reads the uninstall INF that a setup wrote and removes what it
// names, in a safe order and nothing else, then reports what it removed and what it kept.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "system/riVadivuInt.h"

namespace kx {

// Exit codes of the uninstaller.
namespace UninstallExit {
constexpr int Removed = 0;    // everything named is gone, or goes at the next restart
constexpr int SomeKept = 1;   // finished, but something named was kept, refused or failed
constexpr int Usage = 2;      // wrong command line
constexpr int BadInfo = 3;    // the uninstall INF cannot be read or is damaged: nothing removed
constexpr int Cancelled = 4;  // the user said No: nothing removed
}  // namespace UninstallExit

// An entry the uninstaller did not remove, with the reason shown to the user.
struct TUninstallItem {
  std::string item;
  std::string reason;
};

struct TUninstallReport {
  int removed = 0;                      // files, folders, keys and values removed
  std::vector<std::string> atRestart;   // in use now: removed at the next restart
  std::vector<TUninstallItem> kept;     // folders that still hold something
  std::vector<TUninstallItem> refused;  // entries outside what a setup records
  std::vector<TUninstallItem> failed;   // could not be removed, or a program that did not start
  // Nothing named stays (apart from what goes at the next restart).
  bool Complete() const { return kept.empty() && refused.empty() && failed.empty(); }
};

// Why a recorded file or folder path must not be touched; empty when it may. A path must be a
// full path ("X:\..." ) on one of allowedDrives (upper-case letters), below the drive's root,
// without empty, "." or ".." parts (nor parts of dots and blanks, which Windows reads as such),
// and without characters that no file name has.
std::string CheckRecordedPath(const std::string& path, const std::string& allowedDrives);

// Why a registry key named by an uninstall INF ("HKEY_LOCAL_MACHINE\Software\...") must not be
// touched; empty when it may. Only well-formed keys under HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER
// and HKEY_CLASSES_ROOT are taken. A wholeKey (removed with everything below it) is never a
// root's direct subkey under the first two, nor a key that holds or lies above what Windows and
// other programs need (the Uninstall key, the classes, CLSID, ...); a value may be removed from
// any of them.
std::string CheckRecordedKey(const std::string& key, bool wholeKey);

class TUninstaller {
 public:
  // infPath: the full path of the uninstall INF.
  explicit TUninstaller(std::string infPath);

  // Reads the whole INF before anything is removed. Raises EUninstallInfoError when it is
  // damaged and Exception when it cannot be read.
  const TUninstallInfo& Load();
  // The product's name for captions and texts: the INF's "ProgramName", else its file name.
  std::string ProductName() const;

  // Removes, in this order: the files (links included; read-only ones too; those in use at the
  // next restart), the INF itself, the folders when empty (children first), the registry values
  // and keys, the product's Uninstall entry and its "Uninstall Icons" value; then runs
  // "AfterUninstall" with "AfterUninstallParamString" and waits for it. Entries on other drives
  // than the INF's and the Windows folder's are refused. Load must have succeeded.
  TUninstallReport Run();

 private:
  void RemoveFiles(TUninstallReport& report);
  void RemoveInfFile(TUninstallReport& report);
  void RemoveFolders(TUninstallReport& report);
  void RemoveRegistryEntries(TUninstallReport& report);
  void RemoveUninstallEntries(TUninstallReport& report);
  void RunAfterUninstall(TUninstallReport& report);
  // Deletes a file now, or at the next restart when it is in use.
  void DeleteOrSchedule(const std::string& path, TUninstallReport& report);
  bool ScheduleDeletion(const std::string& path, bool isFolder);
  bool IsScheduled(const std::string& path) const;

  std::string infPath_;
  std::string allowedDrives_;
  TUninstallInfo info_;
  bool loaded_ = false;
  std::vector<std::string> scheduled_;  // upper-cased paths removed at the next restart
};

// The final message: what was removed and, item by item, what was kept and why. Line breaks are
// CR LF.
std::string DescribeReport(const std::string& product, const TUninstallReport& report);

// Receives what a silent run does not show: the text and whether it reports a problem.
using Printer = std::function<void(const std::string& text, bool problem)>;

// The arguments of a whole Windows command line (the program's name first, quoted or not) for
// RunUninstaller: "/silent" when it is the first word after the name, then everything after
// it as one argument, blanks and quotes as given (RunUninstaller trims and unquotes it).
std::vector<std::string> UninstallerArguments(std::string_view commandLine);

// The whole program: `riVadivu [/silent] INFPATH`, arguments as the command line gave them (a
// path with blanks in one quoted argument or spread over several). Without /silent it asks first
// and ends with the report in a message box; with /silent it shows nothing and hands the report
// (or the reason nothing was removed) to print, when given. Returns an UninstallExit code.
int RunUninstaller(const std::vector<std::string>& args, const Printer& print = {});

}  // namespace kx

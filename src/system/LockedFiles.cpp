// Replacement of files that are in use: diverting a locked target to a temporary name, and
// scheduling the replacements for the next restart through delayed moves or WININIT.INI.
#include "system/LockedFiles.h"

#include <optional>

#include "base/KxError.h"
#include "base/RestartOps.h"
#include "base/StringList.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "streams/FileStream.h"
#include "system/IniFiles.h"
#include "system/Paths.h"

namespace kx {

void PrepareLockedFile(std::string& path, TStringList* temporaries, TStringList* finals) {
  if (!os::FileExists(path)) return;
  // Clears read-only, hidden and system; this stays even when the file cannot be deleted.
  os::SetFileAttributes(path, os::FileAttr::Archive);
  if (os::DeleteFile(path)) return;
  if (temporaries == nullptr || finals == nullptr) return;

  // The temporary must sit in the target's own folder, so that the rename at restart stays on
  // one volume. Without a usable folder the path is left as it is and the caller's write fails.
  const std::string folder = ExtractFilePath(path);
  if (folder.size() < 3) return;
  std::string temporary;
  try {
    temporary = MakeTempName(folder);
  } catch (const Exception&) {
    return;
  }
  finals->Add(path);
  temporaries->Add(temporary);
  path = temporary;
}

void ScheduleReplacements(const TStringList& temporaries, const TStringList* finals) {
  if (!IsWindowsNT()) {
    WriteWininitEntries(temporaries, finals);
    return;
  }
  // Failed delayed moves are not reported: the user is told to restart either way.
  for (int i = 0; i < temporaries.Count(); ++i) {
    if (finals != nullptr) {
      os::MoveFileEx(temporaries[i], finals->Get(i),
                     os::MoveFlags::ReplaceExisting | os::MoveFlags::DelayUntilReboot);
    } else {
      os::MoveFileEx(temporaries[i], std::string(), os::MoveFlags::DelayUntilReboot);
    }
  }
}

void WriteWininitEntries(const TStringList& temporaries, const TStringList* finals) {
  const std::string file = JoinPath(GetWindowsFolder(), kWininitName);
  TStringList lines;
  // A file that exists but cannot be read raises rather than being overwritten.
  if (os::FileExists(file)) LoadFromFile(lines, file);

  std::vector<PendingOperation> ops;
  for (int i = 0; i < temporaries.Count(); ++i) {
    const std::string temporary = GetShortPath(temporaries[i]);
    // A temporary file that is gone has nothing to put in place; a line with an empty side
    // would tell the system to do something else entirely.
    if (temporary.empty()) continue;
    PendingOperation op;
    op.source = temporary;
    if (finals != nullptr) {
      const std::string& final = finals->Get(i);
      op.target = GetShortPath(final);
      if (op.target.empty()) op.target = final;  // the old file vanished: its folder still exists
      op.replace = true;
    }
    ops.push_back(op);
  }
  AddWininitRenames(lines.Lines(), ops);
  ReplaceFileText(file, lines.Text());
}

}  // namespace kx

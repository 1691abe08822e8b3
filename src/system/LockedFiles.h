// Replacement of files that are in use: the new content is written under a temporary name beside
// the target, and the operating system puts it in place at the next restart.
#pragma once

#include <string>

#include "base/StringList.h"

namespace kx {

// Called for every target just before it is written. A missing target is left alone; an existing
// one loses its read-only, hidden and system marks and is deleted. When it cannot be deleted (it
// is in use) and both lists are given, path is appended to finals, replaced by a fresh
// qv~NNNNN.tmp name in the same folder, and that name is appended to temporaries. Raises
// nothing; the two lists stay index-aligned.
void PrepareLockedFile(std::string& path, TStringList* temporaries, TStringList* finals);

// Hands every pair to the operating system for the next restart: delayed moves that replace the
// final file on the NT family, WININIT.INI "[rename]" lines on the Windows 95 family. Without
// finals every temporary file is scheduled for deletion. Failed delayed moves are ignored; the
// WININIT.INI branch raises "Cannot create file %s".
void ScheduleReplacements(const TStringList& temporaries, const TStringList* finals);

// The Windows 95 branch: inserts "short final=short temporary" (or "NUL=short temporary") lines
// directly under the first "[rename]" header of <WindowsDir>\WININIT.INI, adding the header as
// the first line when there is none. Raises "Cannot create file %s" when the file cannot be
// written; the old file then stays as it was.
void WriteWininitEntries(const TStringList& temporaries, const TStringList* finals);

}  // namespace kx

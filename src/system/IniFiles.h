// INI files rewritten as text: whole-file replacement in one step, whole sections, and flushing
// what the profile API caches.
#pragma once

#include <string>

#include "base/StringList.h"

namespace kx {

// Writes text to a new file beside file and renames it over file in one step, so that a failed
// write never leaves a cut file. Raises EFileError "Cannot create file %s" when file is
// read-only, a folder, or cannot be written.
void ReplaceFileText(const std::string& file, const std::string& text);

// Replaces the section (lines without "=") of an INI file by lines, appended at the end.
// Raises "Cannot create file %s" when the file cannot be written.
void ReplaceIniSection(const std::string& file, const std::string& section,
                       const TStringList& lines);
// Writes out what the profile API caches for the file.
void FlushIniFile(const std::string& file);

}  // namespace kx

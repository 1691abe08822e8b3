// Windows paths: building and taking apart, folders that exist or are created, the system's
// folders, unique temporary names and file dates.
#pragma once

#include <cstdint>
#include <string>

#include "base/StringList.h"

namespace kx {

// Folder joined to name with exactly one backslash; an empty folder gives name.
std::string JoinPath(const std::string& folder, const std::string& name);
// True when a relative path stays inside the folder it is joined to: not empty, no drive or
// colon, not rooted, no ".." part (a link name, a numbered subfolder).
bool StaysInside(const std::string& relativePath);
// The path without one trailing backslash.
std::string ExcludeTrailingBackslash(const std::string& path);
// The folder part: everything up to and including the last backslash or colon
// (ExtractFilePath), or without a trailing backslash (ExtractFileDir).
std::string ExtractFilePath(const std::string& path);
std::string ExtractFileDir(const std::string& path);
// Everything after the last backslash or colon.
std::string ExtractFileName(const std::string& path);
// From the last "." of the file name on ("" when the name has none).
std::string ExtractFileExt(const std::string& path);

// True when path names an existing folder; drives ("C:", "C:\") always count as existing.
bool DirectoryExists(const std::string& path);
// Creates path and its missing parents; each folder created is appended to created (parents
// first). False when a creation fails. Never raises.
bool ForceDirectories(const std::string& path, TStringList* created = nullptr);

std::string GetShortPath(const std::string& path);
// The temporary folder, always ending with a backslash.
std::string GetTempFolder();
std::string GetWindowsFolder();
bool IsWindowsNT();

// Full path folder\qv~NNNNN.ext of a file that does not exist yet (an empty folder means the
// temporary folder). Raises EAbort for a folder of one or two characters. Reserves nothing.
std::string MakeUniqueName(const std::string& folder, const std::string& extension);
std::string MakeTempName(const std::string& folder);

// Sets the file's last-write time from a local MS-DOS date and time; nothing when the file cannot
// be opened for writing.
void SetFileDate(const std::string& path, uint32_t dosDateTime);

}  // namespace kx

// Shared utilities on paths and texts: folder macros, path building and folder creation, unique
// temporary names, text replacement, length-prefixed strings, formatting of sizes and
// durations, command-line quoting, message boxes, running programs and INI sections.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/LittleEndian.h"  // ReadLengthPrefixedString, WriteLengthPrefixedString
#include "base/StringList.h"
#include "platform/Windows.h"

namespace kx {

class TStream;

// --- folder macros and paths

// Replaces "<ProgramFilesDir>", "<CommonFilesDir>", "<WindowsDir>", "<SystemDir>", "<TempDir>"
// and "<ThisDir>" (case-sensitive), collapsing "\\" to "\" in the whole result. Unknown tokens
// stay. Raises the registry access error of ReadCurrentVersionValue.
std::string ExpandFolderMacros(const std::string& text);

// The string value name under HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion;
// empty when missing. Raises when the key cannot be opened or the value is not a string.
std::string ReadCurrentVersionValue(const std::string& name);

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

// --- texts

// Every occurrence of from replaced by to, left to right; inserted text is not searched again.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);
// Every two-character sequence backslash-n becomes CR LF.
std::string ExpandLineBreaks(const std::string& text);

// The text and one blank, in double quotes first when it contains a blank.
std::string QuoteArgument(const std::string& text);
// "None", "%dB", "%dK" (whole kilobytes) or megabytes of 1,024,000 bytes with one decimal and
// the user's separators ("1.5M").
std::string FormatSize(int32_t bytes);
// "%d min %d sec" or "%d hour %d min %d sec".
std::string FormatDuration(int32_t seconds);
// Deletes the empty entries.
void RemoveEmptyLines(TStringList& list);

// --- user interface and processes

extern const char* const kConfirmCaption;  // "Confirmation"
extern const char* const kErrorCaption;    // "Error"

// Yes/No question captioned "Confirmation"; true for Yes. Line breaks are expanded.
bool ConfirmBox(const std::string& text);
// Error message captioned "Error", after a beep. Line breaks are expanded.
void ErrorBox(const std::string& text);
void CentreWindow(os::WindowHandle reference, os::WindowHandle window);
void ProcessOneMessage();
// Waits milliseconds in slices of 50 ms, calling callback after each slice.
void WaitWithCallback(int32_t milliseconds, const std::function<void()>& callback = {});
// Starts program with parameters and waits for it to end: its exit code, or -1 when it cannot
// be started.
int32_t RunAndWait(const std::string& program, const std::string& parameters, int showCommand);

// --- INI files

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

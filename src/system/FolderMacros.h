// The folder macros of setup texts ("<ProgramFilesDir>", "<WindowsDir>", ...) and the
// CurrentVersion registry values some of them stand for.
#pragma once

#include <string>

namespace kx {

// Replaces "<ProgramFilesDir>", "<CommonFilesDir>", "<WindowsDir>", "<SystemDir>", "<TempDir>"
// and "<ThisDir>" (case-sensitive), collapsing "\\" to "\" in the whole result. Unknown tokens
// stay. Raises the registry access error of ReadCurrentVersionValue.
std::string ExpandFolderMacros(const std::string& text);

// The string value name under HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion;
// empty when missing. Raises when the key cannot be opened or the value is not a string.
std::string ReadCurrentVersionValue(const std::string& name);

}  // namespace kx

// Shell links: a .lnk file in one of the shell's special folders.
#pragma once

#include <string>

#include "base/StringList.h"
#include "system/qvINFFiles.h"

namespace kx {

// Creates the link name (which may hold "\" for subfolders) in the special folder csidl. The
// folders it has to create are appended to created when given. True when the link object was
// fully set up; linkPath then holds the link file's full path (a failed save still counts).
// False, with linkPath empty, when the name would leave the special folder (StaysInside), the
// folder cannot be resolved or a setter fails.
bool CreateShellLink(const std::string& name, int csidl, TStringList* created,
                     std::string& linkPath, const TShellLinkInfo& info);

}  // namespace kx

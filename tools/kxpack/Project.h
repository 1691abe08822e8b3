// A setup project: the INI-style file kxpack reads, parsed into what the archive needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kxpack/FileSet.h"

namespace kx::tools {

struct ProjectFolder {
  std::string alias;
  std::string path;  // as written, folder macros unexpanded
  bool uninstall = false;
};

struct ProjectFile {
  std::string source;  // host path
  std::string name;    // entry name in the archive (may hold a subfolder path: bin\x.dll)
  bool pack = true;
  int32_t folderIndex = -1;  // -1: the chosen target folder
  int line = 0;
  FileStamp stamp;  // the file as it was found
};

// A file the project reads (the project itself, a file it carries, a text it takes a message or
// the manifest from, a module it packs), with the project line that names it (0: the project).
struct ProjectInput {
  std::string hostPath;
  int line = 0;
};

struct Project {
  std::string path;  // the project file (host path)
  std::vector<ProjectInput> inputs;
  uint16_t options = 0;
  std::string password;
  std::string defaultFolder, command, commandParams;
  std::string uninstallInfoFolder, uninstallIcon, afterUninstallProgram, afterUninstallParams;
  int16_t tempFolderIndex = -1;
  int16_t setupInfIndex = -1;
  std::vector<ProjectFolder> folders;
  std::vector<ProjectFile> files;
  std::vector<std::string> previousProducts;
  std::vector<std::string> componentNames;
  std::vector<int> componentLines;  // the project line of each component name
  std::vector<std::string> manifestLines;
  std::string manifestPath;  // the manifest file as the project names it (host path); empty: none
  std::string manifestText;  // its bytes, as the checks read them
  int manifestLine = 0;
  std::vector<std::string> messages;  // the message table's lines, defaults filled in
  std::string dialogLibrary;          // host paths; empty when not used
  std::string clientPlugin;
  std::string stub;
  bool includeUninstaller = false;  // carry the uninstaller of the target build

  uint32_t UninstallFolderMask() const;
};

// Reads and checks a project file. Errors raise ToolError "FILE:LINE: message".
Project LoadProject(const std::string& path);

}  // namespace kx::tools

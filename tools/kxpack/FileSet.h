// The files a [Files] line takes: one named file, the matches of a wildcard in one folder, or
// every file below a folder, each with the state it had when it was found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Host.h"

namespace kx::tools {

// What a file looked like when it was found; a file that differs when it is packed changed.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;   // nanoseconds (the inode's change time, which nobody can set back)
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at hostPath (links followed); raises ToolError "no such file"
// or "not a regular file" naming shown.
FileStamp StampOf(const std::string& hostPath, const std::string& shown);
// The stamp of an open file; false when it cannot be read.
bool StampOfOpenFile(const os::HostFile& file, FileStamp& stamp);

struct FoundFile {
  std::string relative;  // below the folder searched, '/' between names
  std::string hostPath;
  FileStamp stamp;
};

// True when name matches pattern: '*' stands for any run of characters, '?' for one; bytes are
// compared as they are (case matters).
bool MatchesName(const std::string& pattern, const std::string& name);

// The files directly in folder whose names match pattern, or with recursive every file below
// folder (pattern is then not used); names that match one of exclude are left out, a folder with
// everything in it. Sorted byte-wise by relative path. Links are followed; raises ToolError for a
// folder that cannot be read, a link that leads back into its own folder and anything found that
// is neither a file nor a folder. shownFolder names folder in messages.
std::vector<FoundFile> FindFiles(const std::string& folder, const std::string& shownFolder,
                                 const std::string& pattern, bool recursive,
                                 const std::vector<std::string>& exclude);

}  // namespace kx::tools

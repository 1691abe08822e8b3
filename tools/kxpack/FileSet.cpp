// Finding the files of a [Files] line.
#include "kxpack/FileSet.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "common/Cli.h"
#include "platform/Host.h"

namespace kx::tools {

namespace {

FileStamp StampFrom(const os::HostInfo& info) {
  return FileStamp{info.device, info.inode, info.size, info.modified, info.changed};
}

bool Excluded(const std::string& name, const std::vector<std::string>& exclude) {
  return std::any_of(exclude.begin(), exclude.end(),
                     [&](const std::string& pattern) { return MatchesName(pattern, name); });
}

class Finder {
 public:
  Finder(const std::string& pattern, bool recursive, const std::vector<std::string>& exclude)
      : pattern_(pattern), recursive_(recursive), exclude_(exclude) {}

  // Walks host (shown as shown) whose files are relative below the search folder.
  void Walk(const std::string& host, const std::string& shown, const std::string& relative,
            const os::HostInfo& self) {
    // The folders on the way down: a link to one of them would walk in circles.
    if (!onTheWay_.insert({self.device, self.inode}).second) {
      throw ToolError("'" + shown + "' leads back into a folder that holds it (a link loop)");
    }
    std::string why;
    std::optional<std::vector<std::string>> listed = os::ListHostFolder(host, why);
    if (!listed) throw ToolError("cannot read the folder " + shown + ": " + why);
    std::vector<std::string> names = std::move(*listed);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (Excluded(name, exclude_) || (!recursive_ && !MatchesName(pattern_, name))) continue;
      const std::string childHost = host + "/" + name;
      const std::string childShown = shown.empty() ? name : shown + "/" + name;
      const std::string childRelative = relative.empty() ? name : relative + "/" + name;
      const std::optional<os::HostInfo> st = os::InfoOfHostFile(childHost, &why);
      if (!st) throw ToolError("cannot read " + childShown + ": " + why);
      if (st->kind == os::HostKind::Folder) {
        if (recursive_) Walk(childHost, childShown, childRelative, *st);
        continue;
      }
      if (st->kind != os::HostKind::File)
        throw ToolError("'" + childShown + "' is not a regular file");
      found_.push_back({childRelative, childHost, StampFrom(*st)});
    }
    onTheWay_.erase({self.device, self.inode});
  }

  std::vector<FoundFile> Take() {
    // Names were walked in order, but "a/x" must come before "a.b" byte-wise as a whole path.
    std::sort(found_.begin(), found_.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.relative < b.relative; });
    return std::move(found_);
  }

 private:
  const std::string& pattern_;
  const bool recursive_;
  const std::vector<std::string>& exclude_;
  std::set<std::pair<uint64_t, uint64_t>> onTheWay_;
  std::vector<FoundFile> found_;
};

}  // namespace

FileStamp StampOf(const std::string& hostPath, const std::string& shown) {
  const std::optional<os::HostInfo> st = os::InfoOfHostFile(hostPath);
  if (!st) throw ToolError("no such file: " + shown);
  if (st->kind != os::HostKind::File) throw ToolError("'" + shown + "' is not a regular file");
  return StampFrom(*st);
}

bool StampOfOpenFile(const os::HostFile& file, FileStamp& stamp) {
  const std::optional<os::HostInfo> st = file.Info();
  if (!st) return false;
  stamp = StampFrom(*st);
  return true;
}

bool MatchesName(const std::string& pattern, const std::string& name) {
  // Greedy matching with one backtrack point: the last '*' seen.
  size_t p = 0, n = 0;
  size_t starAt = std::string::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starName = n;
    } else if (starAt != std::string::npos) {
      p = starAt + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

std::vector<FoundFile> FindFiles(const std::string& folder, const std::string& shownFolder,
                                 const std::string& pattern, bool recursive,
                                 const std::vector<std::string>& exclude) {
  const std::optional<os::HostInfo> st = os::InfoOfHostFile(folder);
  if (!st || st->kind != os::HostKind::Folder) {
    throw ToolError("no such folder: " + (shownFolder.empty() ? std::string(".") : shownFolder));
  }
  Finder finder(pattern, recursive, exclude);
  finder.Walk(folder, shownFolder, "", *st);
  return finder.Take();
}

}  // namespace kx::tools

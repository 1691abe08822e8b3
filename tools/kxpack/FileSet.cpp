// Finding the files of a [Files] line.
#include "kxpack/FileSet.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "common/Cli.h"

namespace kx::tools {

namespace {

FileStamp StampFrom(const struct stat& st) {
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<uint64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                   static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

bool Excluded(const std::string& name, const std::vector<std::string>& exclude) {
  return std::any_of(exclude.begin(), exclude.end(),
                     [&](const std::string& pattern) { return MatchesName(pattern, name); });
}

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};

class Finder {
 public:
  Finder(const std::string& pattern, bool recursive, const std::vector<std::string>& exclude)
      : pattern_(pattern), recursive_(recursive), exclude_(exclude) {}

  // Walks host (shown as shown) whose files are relative below the search folder.
  void Walk(const std::string& host, const std::string& shown, const std::string& relative,
            const struct stat& self) {
    // The folders on the way down: a link to one of them would walk in circles.
    if (!onTheWay_.insert({self.st_dev, self.st_ino}).second) {
      throw ToolError("'" + shown + "' leads back into a folder that holds it (a link loop)");
    }
    std::unique_ptr<DIR, CloseDir> dir(opendir(host.c_str()));
    if (!dir) throw ToolError("cannot read the folder " + shown + ": " + std::strerror(errno));
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    if (errno != 0)
      throw ToolError("cannot read the folder " + shown + ": " + std::strerror(errno));
    dir.reset();
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (Excluded(name, exclude_) || (!recursive_ && !MatchesName(pattern_, name))) continue;
      const std::string childHost = host + "/" + name;
      const std::string childShown = shown.empty() ? name : shown + "/" + name;
      const std::string childRelative = relative.empty() ? name : relative + "/" + name;
      struct stat st;
      if (stat(childHost.c_str(), &st) != 0) {
        throw ToolError("cannot read " + childShown + ": " + std::strerror(errno));
      }
      if (S_ISDIR(st.st_mode)) {
        if (recursive_) Walk(childHost, childShown, childRelative, st);
        continue;
      }
      if (!S_ISREG(st.st_mode)) throw ToolError("'" + childShown + "' is not a regular file");
      found_.push_back({childRelative, childHost, StampFrom(st)});
    }
    onTheWay_.erase({self.st_dev, self.st_ino});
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
  std::set<std::pair<dev_t, ino_t>> onTheWay_;
  std::vector<FoundFile> found_;
};

}  // namespace

FileStamp StampOf(const std::string& hostPath, const std::string& shown) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) throw ToolError("no such file: " + shown);
  if (!S_ISREG(st.st_mode)) throw ToolError("'" + shown + "' is not a regular file");
  return StampFrom(st);
}

bool StampOfOpenFile(int fd, FileStamp& stamp) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  stamp = StampFrom(st);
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
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw ToolError("no such folder: " + (shownFolder.empty() ? std::string(".") : shownFolder));
  }
  Finder finder(pattern, recursive, exclude);
  finder.Walk(folder, shownFolder, "", st);
  return finder.Take();
}

}  // namespace kx::tools

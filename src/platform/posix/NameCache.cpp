// The folder name cache of the prefix's path lookup.
#include "platform/posix/NameCache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/Text.h"

namespace kx::os::posix {

namespace {

struct Folder {
  // True when names holds every entry as of stamp; otherwise only entries found by name.
  bool complete = false;
  timespec stamp{};
  std::unordered_set<std::string> names;
  std::unordered_map<std::string, std::string> folded;  // lower case -> one of the names
};

struct Cache {
  std::mutex mutex;
  std::unordered_map<std::string, Folder> folders;  // by host path
  size_t listings = 0;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

bool SameStamp(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool FolderStamp(const std::string& folder, timespec& stamp) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return false;
  stamp = st.st_mtim;
  return true;
}

void Add(Folder& entry, const std::string& name) {
  entry.names.insert(name);
  entry.folded.emplace(LowerCase(name), name);
}

void Remove(Folder& entry, const std::string& name) {
  entry.names.erase(name);
  const std::string lower = LowerCase(name);
  const auto it = entry.folded.find(lower);
  if (it == entry.folded.end() || it->second != name) return;
  entry.folded.erase(it);
  // Another entry may differ from the removed one only in case.
  for (const std::string& other : entry.names) {
    if (LowerCase(other) == lower) {
      entry.folded.emplace(lower, other);
      break;
    }
  }
}

// Reads the whole folder; the stamp is taken first, so that a change during the listing shows as
// a newer stamp later.
void List(Cache& cache, const std::string& folder, Folder& entry) {
  entry = Folder();
  ++cache.listings;
  if (!FolderStamp(folder, entry.stamp)) return;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") Add(entry, name);
  }
  closedir(dir);
  entry.complete = true;
}

std::string Folded(const Folder& entry, const std::string& name) {
  const auto it = entry.folded.find(LowerCase(name));
  return it == entry.folded.end() ? std::string() : it->second;
}

// Splits a host path into its folder and its last component; false for a path without both.
bool SplitLast(const std::string& hostPath, std::string& folder, std::string& name) {
  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos || slash + 1 >= hostPath.size()) return false;
  folder = slash == 0 ? "/" : hostPath.substr(0, slash);
  name = hostPath.substr(slash + 1);
  return true;
}

// After an own change in folder the stamp moves on; a complete listing stays complete.
void Restamp(const std::string& folder, Folder& entry) {
  if (entry.complete && !FolderStamp(folder, entry.stamp)) entry.complete = false;
}

}  // namespace

std::string FindEntry(const std::string& folder, const std::string& name) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  Folder& entry = cache.folders[folder];
  if (entry.names.count(name) != 0) return name;
  if (entry.complete) {
    std::string found = Folded(entry, name);
    timespec now{};
    if (!found.empty() || (FolderStamp(folder, now) && SameStamp(now, entry.stamp))) return found;
  } else {
    struct stat st;
    const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    if (lstat(path.c_str(), &st) == 0) {
      Add(entry, name);
      return name;
    }
    if (std::string found = Folded(entry, name); !found.empty()) return found;
  }
  List(cache, folder, entry);
  return entry.names.count(name) != 0 ? name : Folded(entry, name);
}

void NoteCreated(const std::string& hostPath) {
  std::string folder, name;
  if (!SplitLast(hostPath, folder, name)) return;
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  const auto it = cache.folders.find(folder);
  if (it == cache.folders.end()) return;
  Add(it->second, name);
  Restamp(folder, it->second);
}

void NoteRemoved(const std::string& hostPath) {
  std::string folder, name;
  if (!SplitLast(hostPath, folder, name)) return;
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  if (const auto it = cache.folders.find(folder); it != cache.folders.end()) {
    Remove(it->second, name);
    Restamp(folder, it->second);
  }
  // A removed or renamed folder takes what was learned inside it along.
  if (cache.folders.erase(hostPath) != 0) {
    const std::string inside = hostPath + "/";
    std::erase_if(cache.folders, [&inside](const auto& item) {
      return item.first.compare(0, inside.size(), inside) == 0;
    });
  }
}

void NoteRenamed(const std::string& from, const std::string& to) {
  NoteRemoved(from);
  NoteCreated(to);
}

size_t FolderListings() {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  return cache.listings;
}

}  // namespace kx::os::posix

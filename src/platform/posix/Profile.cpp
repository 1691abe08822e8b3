// The profile API over INI files inside the prefix. A file is parsed once per change and kept
// parsed while it stays as it was, so that reading many keys costs one pass over the file; files
// above kMaxProfileFileSize are refused. A write changes only the lines it must and replaces the
// file atomically (temporary file, fsync, rename), so a crash leaves either the old or the new
// file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/KxError.h"

#include "base/IniText.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "platform/posix/HostFiles.h"
#include "platform/posix/NameCache.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/ProfileCache.h"

namespace kx::os {

namespace {

// The INI text's lines, headers, key lines and values, read the one way that the checks of
// setup INFs and manifests read them too.
using ini::CleanValue;
using ini::Entry;
using ini::EntryOf;
using ini::Line;
using ini::SectionName;
using ini::SplitLines;

constexpr const char* kNewLine = "\r\n";

// Serialises read-modify-write cycles of the threads of this process.
std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}

// A file name without any folder is looked for in the Windows folder, as the API does.
std::optional<std::string> HostPathOf(const std::string& file, posix::Access access) {
  if (file.find_first_of("\\/:") == std::string::npos) {
    return posix::MapPath(std::string(posix::kWindowsDir) + "\\" + file, access);
  }
  return posix::MapPath(file, access);
}

struct FileText {
  bool exists = false;
  bool readable = true;  // false when the file exists but cannot be read
  bool tooLarge = false;
  std::string bytes;
  struct stat identity {};  // what tells this version of the file from a changed one
};

// The file's bytes; a missing file reads as empty, one above the size limit as too large.
FileText ReadHost(const std::string& host) {
  FileText result;
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.readable = errno == ENOENT || errno == ENOTDIR;
    return result;
  }
  result.exists = true;
  if (fstat(fd, &result.identity) != 0 || result.identity.st_size > kMaxProfileFileSize) {
    result.tooLarge = result.identity.st_size > kMaxProfileFileSize;
    result.readable = false;
    close(fd);
    return result;
  }
  result.bytes.reserve(static_cast<size_t>(result.identity.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result.readable = false;
    if (n <= 0) break;
    result.bytes.append(buffer, static_cast<size_t>(n));
    // A file that grew while it was read.
    if (result.bytes.size() > static_cast<size_t>(kMaxProfileFileSize)) {
      result.tooLarge = true;
      result.readable = false;
      break;
    }
  }
  close(fd);
  return result;
}

[[noreturn]] void TooLarge(const std::string& file) {
  throw Exception(ProfileTooLargeMessage(file));
}

std::string JoinLines(const std::vector<Line>& lines) {
  std::string bytes;
  for (const Line& line : lines)
    bytes += line.text + line.end;
  return bytes;
}

// Lines [begin, end) of the first section called name (the header is at begin - 1).
struct Range {
  size_t begin = 0;
  size_t end = 0;
};

size_t SectionEnd(const std::vector<Line>& lines, size_t begin) {
  size_t i = begin;
  while (i < lines.size() && !SectionName(lines[i].text))
    ++i;
  return i;
}

std::optional<Range> FindSection(const std::vector<Line>& lines, std::string_view name) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::optional<std::string> section = SectionName(lines[i].text);
    if (section && SameText(*section, name)) return Range{i + 1, SectionEnd(lines, i + 1)};
  }
  return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<Line>& lines, const Range& range,
                              std::string_view key) {
  for (size_t i = range.begin; i < range.end; ++i) {
    const std::optional<Entry> entry = EntryOf(lines[i].text);
    if (entry && SameText(entry->key, key)) return i;
  }
  return std::nullopt;
}

// A list of names, each followed by a zero byte. When it does not fit bufferSize (with the
// list's final zero) it is cut to bufferSize - 2 bytes and one zero added: the last name may be
// truncated, exactly as the API does.
std::string NameList(const std::vector<std::string>& names, size_t bufferSize) {
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list.push_back('\0');
  }
  if (list.size() + 1 <= bufferSize) return list;
  if (bufferSize < 2) return {};
  list.resize(bufferSize - 2);
  list.push_back('\0');
  return list;
}

std::string CutToBuffer(std::string text, size_t bufferSize) {
  if (text.size() > bufferSize - 1) text.resize(bufferSize - 1);
  return text;
}

// Writes bytes to a new file beside host and renames it over host. The target must be
// replaceable the way Windows would write it: not read-only, not a folder, not in use.
bool ReplaceFile(const std::string& host, const std::string& bytes) {
  std::string target = host;
  struct stat st;
  bool exists = lstat(target.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // Write through a symbolic link instead of replacing the link by a file.
    char resolved[PATH_MAX];
    if (realpath(target.c_str(), resolved) == nullptr) return false;
    target = resolved;
    exists = stat(target.c_str(), &st) == 0;
  }
  uint32_t attributes = FileAttr::Invalid;
  if (exists) {
    if (!posix::HostFileWritable(target)) return false;
    attributes = posix::HostAttributes(target);
  }
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
  std::string temp = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".kx-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, exists ? (st.st_mode & 07777) : 0644) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  // Hidden and system bits go with the content; the archive bit marks the change.
  if (ok && attributes != FileAttr::Invalid && attributes != FileAttr::Normal) {
    posix::SetHostAttributes(temp, (attributes & ~FileAttr::Normal) | FileAttr::Archive);
  }
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  posix::NoteCreated(target);
  posix::ForgetParsedProfile(target);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

// Makes sure the last line ends before another is added after it.
void EndLastLine(std::vector<Line>& lines, size_t before) {
  if (before > 0 && lines[before - 1].end.empty()) lines[before - 1].end = kNewLine;
}

// A write must read back as written: a line break would add lines of its own (a product name
// could smuggle entries into an uninstall file), "=" or a leading ";" or "[" would change what
// the key reads as, "]" would end the section name early.
bool WritesCleanly(const std::string& section, const char* key, const char* value) {
  const auto hasLineBreak = [](std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
  };
  if (hasLineBreak(section) || section.find(']') != std::string::npos) return false;
  if (key != nullptr) {
    const std::string name = Trim(key);
    if (name.empty() || hasLineBreak(name) || name.find('=') != std::string::npos ||
        name.front() == ';' || name.front() == '[') {
      return false;
    }
  }
  return value == nullptr || !hasLineBreak(value);
}

// What reads need of a file: every section name in order, and for the first section of each
// name its key names in order and the raw value of each key's first line. Names are looked up
// by their ASCII lower case, as the API compares them.
struct ParsedProfile {
  struct Section {
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::string> values;
  };
  std::vector<std::string> sectionNames;
  std::unordered_map<std::string, Section> sections;
};

std::shared_ptr<const ParsedProfile> Parse(const std::string& bytes) {
  auto parsed = std::make_shared<ParsedProfile>();
  ParsedProfile::Section* current = nullptr;  // the section being read, unless a repeated one
  for (const Line& line : SplitLines(bytes)) {
    if (std::optional<std::string> name = SectionName(line.text)) {
      const auto [it, added] = parsed->sections.try_emplace(LowerCase(*name));
      current = added ? &it->second : nullptr;
      parsed->sectionNames.push_back(std::move(*name));
      continue;
    }
    if (current == nullptr) continue;
    if (std::optional<Entry> entry = EntryOf(line.text)) {
      current->values.try_emplace(LowerCase(entry->key), std::move(entry->value));
      current->keys.push_back(std::move(entry->key));
    }
  }
  return parsed;
}

bool SameVersion(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The last files parsed, newest first; a few, so that memory stays bounded. A file counts as
// unchanged while its inode, size and times are; this program's own writes forget it at once
// (ForgetParsedProfile). File times are coarser than a quick rewrite by another program, so a
// small file is also compared byte for byte, which costs little.
struct ProfileCache {
  static constexpr int64_t kComparedSize = 64 * 1024;
  struct Item {
    std::string host;
    struct stat identity;
    std::string bytes;  // for a small file only
    std::shared_ptr<const ParsedProfile> parsed;
  };
  static constexpr size_t kItems = 8;
  std::mutex mutex;
  std::vector<Item> items;
  size_t parses = 0;
};

ProfileCache& TheProfileCache() {
  static ProfileCache cache;
  return cache;
}

// The parsed file; empty for a missing or unreadable one. Raises for a file above the limit.
std::shared_ptr<const ParsedProfile> ParsedFile(const std::string& file) {
  static const auto empty = std::make_shared<const ParsedProfile>();
  const std::optional<std::string> host = HostPathOf(file, posix::Access::Read);
  if (!host) return empty;
  struct stat st {};
  if (stat(host->c_str(), &st) != 0) return empty;
  if (st.st_size > kMaxProfileFileSize) TooLarge(file);
  ProfileCache& cache = TheProfileCache();
  const bool small = st.st_size <= ProfileCache::kComparedSize;
  if (!small) {
    std::lock_guard lock(cache.mutex);
    for (const ProfileCache::Item& item : cache.items) {
      if (item.host == *host && SameVersion(item.identity, st)) return item.parsed;
    }
  }
  FileText text = ReadHost(*host);
  if (text.tooLarge) TooLarge(file);
  if (!text.readable) return empty;
  if (small) {
    std::lock_guard lock(cache.mutex);
    for (const ProfileCache::Item& item : cache.items) {
      if (item.host == *host && item.bytes == text.bytes) return item.parsed;
    }
  }
  std::shared_ptr<const ParsedProfile> parsed = Parse(text.bytes);
  std::lock_guard lock(cache.mutex);
  ++cache.parses;
  std::erase_if(cache.items, [&](const ProfileCache::Item& item) { return item.host == *host; });
  cache.items.insert(cache.items.begin(),
                     {*host, text.identity, small ? std::move(text.bytes) : std::string(), parsed});
  if (cache.items.size() > ProfileCache::kItems) cache.items.pop_back();
  return parsed;
}

}  // namespace

namespace posix {

void ForgetParsedProfile(const std::string& host) {
  ProfileCache& cache = TheProfileCache();
  std::lock_guard lock(cache.mutex);
  std::erase_if(cache.items, [&](const ProfileCache::Item& item) { return item.host == host; });
}

size_t ProfileParses() {
  ProfileCache& cache = TheProfileCache();
  std::lock_guard lock(cache.mutex);
  return cache.parses;
}

}  // namespace posix

std::string GetPrivateProfileString(const char* section, const char* key, const std::string& def,
                                    size_t bufferSize, const std::string& file) {
  if (bufferSize == 0) return {};
  const std::shared_ptr<const ParsedProfile> parsed = ParsedFile(file);
  if (section == nullptr) return NameList(parsed->sectionNames, bufferSize);
  const auto found = parsed->sections.find(LowerCase(Trim(section)));
  const ParsedProfile::Section* range = found == parsed->sections.end() ? nullptr : &found->second;
  if (key == nullptr) return range ? NameList(range->keys, bufferSize) : NameList({}, bufferSize);
  if (range) {
    if (const auto value = range->values.find(LowerCase(Trim(key))); value != range->values.end()) {
      return CutToBuffer(CleanValue(value->second), bufferSize);
    }
  }
  // The API strips trailing blanks of the default.
  return CutToBuffer(TrimRight(def), bufferSize);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file) {
  if (section == nullptr) return key == nullptr && value == nullptr;  // flush: nothing cached
  std::lock_guard lock(WriteMutex());
  const std::optional<std::string> mapped = HostPathOf(file, posix::Access::Write);
  if (!mapped) return false;
  const std::string& host = *mapped;
  const FileText old = ReadHost(host);
  if (!old.readable) return false;  // never replace what could not be read (nor a huge file)
  std::vector<Line> lines = SplitLines(old.bytes);
  const std::string sectionName = Trim(section);
  if (!WritesCleanly(sectionName, key, value)) return false;
  const std::optional<Range> range = FindSection(lines, sectionName);

  if (key == nullptr) {
    // Every section of that name goes, header and lines up to the next header.
    if (!range) return true;
    std::vector<Line> kept;
    for (size_t i = 0; i < lines.size();) {
      const std::optional<std::string> name = SectionName(lines[i].text);
      if (name && SameText(*name, sectionName)) {
        i = SectionEnd(lines, i + 1);
      } else {
        kept.push_back(lines[i++]);
      }
    }
    lines = std::move(kept);
  } else if (value == nullptr) {
    // Every line of the key in the section goes, so no later duplicate shows through.
    if (!range) return true;
    const std::string keyName = Trim(key);
    size_t removed = 0;
    for (size_t i = range->end; i-- > range->begin;) {
      const std::optional<Entry> entry = EntryOf(lines[i].text);
      if (entry && SameText(entry->key, keyName)) {
        lines.erase(lines.begin() + static_cast<ptrdiff_t>(i));
        ++removed;
      }
    }
    if (removed == 0) return true;
  } else {
    const std::string keyName = Trim(key);
    if (!range) {
      EndLastLine(lines, lines.size());
      lines.push_back({"[" + sectionName + "]", kNewLine});
      lines.push_back({keyName + "=" + value, kNewLine});
    } else if (const std::optional<size_t> index = FindKey(lines, *range, keyName)) {
      lines[*index].text = EntryOf(lines[*index].text)->key + "=" + value;
    } else {
      // After the section's last non-blank line, so blank lines before the next header stay.
      size_t at = range->begin;
      for (size_t i = range->begin; i < range->end; ++i) {
        if (!Trim(lines[i].text).empty()) at = i + 1;
      }
      EndLastLine(lines, at);
      lines.insert(lines.begin() + static_cast<ptrdiff_t>(at),
                   Line{keyName + "=" + value, kNewLine});
    }
  }

  const std::string bytes = JoinLines(lines);
  if (old.exists && bytes == old.bytes) return true;
  const bool replaced = ReplaceFile(host, bytes);
  posix::ForgetParsedProfile(host);
  return replaced;
}

}  // namespace kx::os

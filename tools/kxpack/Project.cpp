// Reading a setup project file.
#include "kxpack/Project.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "archive/ExtractionLoop.h"
#include "archive/MessageTable.h"
#include "archive/kxHeader.h"
#include "base/Text.h"
#include "common/Cli.h"
#include "platform/Host.h"

namespace kx::tools {

namespace {

// One line of a section: key and value around the first '=', or for a list section the whole
// trimmed line as key with an empty value; line counts from 1.
struct Entry {
  std::string key;
  std::string value;
  int line = 0;
};

enum class SectionKind { KeyValue, List };

// Section names are stored lowercased; KeyValue sections require NAME = VALUE on every line, List
// sections take each line as it stands.
const std::map<std::string, SectionKind, std::less<>>& Sections() {
  static const std::map<std::string, SectionKind, std::less<>> sections = {
      {"setup", SectionKind::KeyValue},        {"messages", SectionKind::KeyValue},
      {"folders", SectionKind::KeyValue},      {"files", SectionKind::KeyValue},
      {"previousproducts", SectionKind::List}, {"components", SectionKind::List},
  };
  return sections;
}

class Parser {
 public:
  explicit Parser(std::string path) : path_(std::move(path)) {
    const size_t slash = path_.find_last_of('/');
    // Relative paths in the project resolve against this folder; a project path without a slash
    // resolves against ".".
    folder_ = slash == std::string::npos ? "." : path_.substr(0, slash);
  }

  // A line of 0 stands for the project as a whole, so the message names only the file.
  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw ToolError(line > 0 ? Format("%s:%d: %s", path_.c_str(), line, message.c_str())
                             : Format("%s: %s", path_.c_str(), message.c_str()));
  }

  // A host path relative to the project's folder.
  std::string Resolve(const std::string& relative) const {
    // Any path beginning with '/' is taken as it is; an empty one becomes the folder followed by a
    // slash.
    return !relative.empty() && relative.front() == '/' ? relative : folder_ + "/" + relative;
  }

  std::string ReadText(const std::string& file, int line) {
    // Every text file read is recorded as an input, together with the project line that named it.
    inputs_.push_back({Resolve(file), line});
    // Opened in binary mode so CR LF pairs reach ToStoredText untouched.
    std::ifstream in(Resolve(file), std::ios::binary);
    if (!in) Fail(line, "cannot read " + file);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  void RequireFile(const std::string& hostPath, const std::string& shown, int line) {
    const std::optional<os::HostInfo> st = os::InfoOfHostFile(hostPath);
    // Anything that is not a regular file, a folder included, is reported as "no such file".
    if (!st || st->kind != os::HostKind::File) {
      Fail(line, "no such file: " + shown);
    }
    inputs_.push_back({hostPath, line});
  }

  void AddInput(const std::string& hostPath, int line) { inputs_.push_back({hostPath, line}); }

  // Every file read so far, the project first.
  std::vector<ProjectInput> Inputs() const {
    std::vector<ProjectInput> all{{path_, 0}};
    all.insert(all.end(), inputs_.begin(), inputs_.end());
    return all;
  }

  // Reads the file into sections of entries, in file order.
  void Read() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw ToolError("cannot read " + path_);
    std::string raw;
    std::string section;
    int number = 0;
    while (std::getline(in, raw)) {
      ++number;
      // A UTF-8 byte order mark is dropped, and only at the very start of the file.
      if (number == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
      const std::string line = Trim(raw);
      // Only whole lines are comments; a ';' or '#' inside a value stays part of it.
      if (line.empty() || line[0] == ';' || line[0] == '#') continue;
      if (line.front() == '[') {
        if (line.back() != ']') Fail(number, "a section header ends with ]");
        // Section names ignore case and inner spaces: "[ Files ]" becomes "files".
        section = LowerCase(Trim(line.substr(1, line.size() - 2)));
        if (Sections().count(section) == 0) Fail(number, "unknown section " + line);
        continue;
      }
      if (section.empty()) Fail(number, "a line outside any section");
      if (Sections().at(section) == SectionKind::List) {
        entries_[section].push_back({line, "", number});
        continue;
      }
      // The split is at the first '=', so "Command = a=b" gives key "Command" and value "a=b".
      const size_t eq = line.find('=');
      if (eq == std::string::npos) Fail(number, "expected NAME = VALUE");
      entries_[section].push_back({Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), number});
    }
  }

  // Uses operator[], so a section that never appeared yields an empty list instead of failing.
  const std::vector<Entry>& In(const std::string& section) { return entries_[section]; }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string folder_;
  std::map<std::string, std::vector<Entry>> entries_;
  std::vector<ProjectInput> inputs_;
};

// "a, b ,c" -> {"a", "b", "c"}; empty parts are kept so that errors can point at them.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // With no comma left, substr with npos takes the rest; "a,,b" gives {"a", "", "b"} and ""
    // gives a single empty part, so callers always have parts[0].
    parts.push_back(Trim(text.substr(start, comma == std::string::npos ? comma : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// "a/b/c" -> {"a", "b", "c"}
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Consecutive slashes give empty parts: "a//b" gives {"a", "", "b"}.
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
    parts.push_back(path.substr(start, slash - start));
  parts.push_back(path.substr(start));
  return parts;
}

// Message texts keep their line breaks as the two characters "\n".
std::string ToStoredText(const std::string& text) {
  std::string stored;
  for (size_t i = 0; i < text.size(); ++i) {
    // CR LF and a lone CR each become one "\n": "a\r\nb\rc" becomes "a\nb\nc" written with literal
    // backslashes.
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      stored += "\\n";
    } else if (text[i] == '\n') {
      stored += "\\n";
    } else {
      stored += text[i];
    }
  }
  return stored;
}

uint16_t ParseOptions(const Parser& parser, const Entry& entry) {
  uint16_t options = 0;
  // Empty names are skipped so "A, , B" is accepted; every table entry whose name matches adds its
  // bit.
  for (const std::string& name : SplitList(entry.value)) {
    if (name.empty()) continue;
    bool found = false;
    for (const OptionName& option : kOptionNames) {
      if (SameText(name, option.name)) {
        options |= option.bit;
        found = true;
      }
    }
    if (!found) parser.Fail(entry.line, "unknown option '" + name + "'");
  }
  return options;
}

void ReadMessages(Parser& parser, Project& project) {
  // Every line starts with its typical text, so lines the project does not name keep their
  // defaults.
  for (const MessageLine& line : kMessageLines)
    project.messages.push_back(line.typical);
  for (const Entry& entry : parser.In("messages")) {
    int index = -1;
    for (size_t i = 0; i < kMessageLines.size(); ++i) {
      // The loop does not stop at a match, so when several names match, the last one in the table
      // wins.
      if (SameText(entry.key, kMessageLines[i].name)) index = static_cast<int>(i);
    }
    // The setup reads the lines 0 to 21 and nothing else; a table of another length is damaged.
    if (index < 0 && StartsWithText(entry.key, "line")) {
      const auto number = TryStrToInt(entry.key.substr(4));
      if (number && *number >= 0 && *number < static_cast<int>(kMessageLines.size())) {
        index = *number;
      }
    }
    if (index < 0) {
      parser.Fail(entry.line, Format("unknown message line '%s' (the lines are 0 to %zu)",
                                     entry.key.c_str(), kMessageLines.size() - 1));
    }
    std::string text = entry.value;
    // "@@" escapes a literal leading '@' ("@@home" keeps "@home"); a single '@' reads the text
    // from that file, relative to the project folder.
    if (text.rfind("@@", 0) == 0) {
      text.erase(0, 1);
    } else if (!text.empty() && text.front() == '@') {
      text = ToStoredText(parser.ReadText(text.substr(1), entry.line));
    }
    project.messages[static_cast<size_t>(index)] = text;
  }
  size_t total = 0;
  // Each line costs two bytes beyond its text: 22 lines of 3,000 bytes come to 66,044, over the
  // limit.
  for (const std::string& line : project.messages)
    total += line.size() + 2;
  if (total > 0xFFFF) parser.Fail(0, "the message table is longer than 65,535 bytes");
}

int FolderIndexOf(const Project& project, const std::string& alias) {
  for (size_t i = 0; i < project.folders.size(); ++i) {
    if (SameText(project.folders[i].alias, alias)) return static_cast<int>(i);
  }
  return -1;
}

void ReadFolders(Parser& parser, Project& project) {
  for (const Entry& entry : parser.In("folders")) {
    if (entry.key.empty()) parser.Fail(entry.line, "a folder needs a name");
    if (FolderIndexOf(project, entry.key) >= 0) {
      parser.Fail(entry.line, "folder '" + entry.key + "' is defined twice");
    }
    ProjectFolder folder{entry.key, entry.value, false};
    // Only the part after the last comma can be the flag: "C:\App, uninstall" sets it with path
    // "C:\App", while other commas stay in the path.
    const size_t comma = folder.path.find_last_of(',');
    if (comma != std::string::npos && SameText(Trim(folder.path.substr(comma + 1)), "uninstall")) {
      folder.uninstall = true;
      folder.path = Trim(folder.path.substr(0, comma));
    }
    if (folder.path.empty()) parser.Fail(entry.line, "folder '" + entry.key + "' has no path");
    // The check counts the folders before this one, so an uninstall folder must sit at index 30 or
    // below, the range UninstallFolderMask records.
    if (folder.uninstall && project.folders.size() >= 31) {
      parser.Fail(entry.line, "only the first 31 folders can be recorded for uninstall");
    }
    project.folders.push_back(folder);
  }
}

// Names of files and folders that patterns leave out: Exclude = *.pdb, .git (several lines add up).
std::vector<std::string> ReadExclude(Parser& parser) {
  std::vector<std::string> exclude;
  // Every Exclude line adds its names to one list shared by all [Files] lines.
  for (const Entry& entry : parser.In("setup")) {
    if (!SameText(entry.key, "exclude")) continue;
    for (const std::string& name : SplitList(entry.value)) {
      if (name.empty()) parser.Fail(entry.line, "Exclude has an empty name");
      if (name.find('/') != std::string::npos) {
        parser.Fail(entry.line, "Exclude takes names, not paths: '" + name + "'");
      }
      exclude.push_back(name);
    }
  }
  return exclude;
}

// The files of one [Files] line: SOURCE is a path, or a folder path whose last part has the
// wildcards * and ? (the matching files of that folder) or is ** (every file below the folder,
// named by its path below it).
std::vector<FoundFile> FilesOfLine(Parser& parser, const Entry& entry,
                                   const std::vector<std::string>& exclude) {
  const std::string& source = entry.key;
  const size_t slash = source.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "" : source.substr(0, slash == 0 ? 1 : slash);
  const std::string last = slash == std::string::npos ? source : source.substr(slash + 1);
  if (folder.find_first_of("*?") != std::string::npos) {
    parser.Fail(entry.line, "wildcards stand only in the last part of a path: " + source);
  }
  const bool recursive = last == "**";
  if (!recursive && last.find("**") != std::string::npos) {
    parser.Fail(entry.line, "** stands only as the whole last part of a path (app/**): " + source);
  }
  std::vector<FoundFile> found;
  try {
    // Without wildcards the source is one file named by its last part alone ("bin/a.exe" becomes
    // "a.exe"), and Exclude does not apply to it.
    if (last.find_first_of("*?") == std::string::npos) {
      const std::string host = parser.Resolve(source);
      return {{last, host, StampOf(host, source)}};
    }
    found =
        FindFiles(parser.Resolve(folder.empty() ? "." : folder), folder, last, recursive, exclude);
  } catch (const ToolError& error) {
    // Errors from the scan are raised again with the project line in front.
    parser.Fail(entry.line, error.what());
  }
  if (found.empty()) parser.Fail(entry.line, "'" + source + "' matches no file");
  return found;
}

void ReadFiles(Parser& parser, Project& project) {
  const std::vector<std::string> exclude = ReadExclude(parser);
  // Where each target is taken first, by folder and name (names are compared as Windows does).
  std::map<std::pair<int32_t, std::string>, int> targets;
  for (const Entry& entry : parser.In("files")) {
    const std::vector<std::string> parts = SplitList(entry.value);
    int32_t folderIndex = -1;
    // "*" means no folder, stored as index -1.
    if (parts[0] != "*") {
      folderIndex = FolderIndexOf(project, parts[0]);
      if (folderIndex < 0) parser.Fail(entry.line, "unknown folder '" + parts[0] + "'");
    }
    bool pack = true;
    std::optional<std::string> as;
    for (size_t i = 1; i < parts.size(); ++i) {
      if (SameText(parts[i], "stored")) {
        pack = false;
      } else if (StartsWithText(parts[i], "as ")) {
        as = Trim(parts[i].substr(3));
      } else {
        parser.Fail(entry.line, "unknown file setting '" + parts[i] + "'");
      }
    }
    const std::vector<FoundFile> found = FilesOfLine(parser, entry, exclude);
    // A rename names exactly one file, so a pattern source cannot take one; this check runs only
    // after the scan has succeeded.
    if (as && entry.key.find_first_of("*?") != std::string::npos) {
      parser.Fail(entry.line, "'as' names one file, and " + entry.key + " is a pattern");
    }
    for (const FoundFile& each : found) {
      ProjectFile file;
      file.line = entry.line;
      file.source = each.hostPath;
      file.stamp = each.stamp;
      // The names of the build machine become parts of an entry name: none may hold a
      // backslash of its own.
      for (const std::string& part : SplitPath(each.relative)) {
        // With 'as' the source's parts are not checked; the new name is checked as a whole below.
        if (!as && !IsPlainFileName(part)) {
          parser.Fail(entry.line, "'" + part + "' is not a plain file name");
        }
      }
      file.name = as.value_or(each.relative);
      // Path separators become backslashes: "sub/a.txt" becomes "sub\a.txt".
      if (!as) std::replace(file.name.begin(), file.name.end(), '/', '\\');
      file.pack = pack;
      file.folderIndex = folderIndex;
      if (!IsPlainEntryName(file.name)) {
        parser.Fail(entry.line, "'" + file.name + "' is not a plain file name");
      }
      const auto [taken, added] =
          targets.emplace(std::make_pair(folderIndex, LowerCase(file.name)), entry.line);
      if (!added) {
        parser.Fail(entry.line, Format("'%s' goes where line %d puts a file of the same name",
                                       file.name.c_str(), taken->second));
      }
      parser.AddInput(file.source, entry.line);
      project.files.push_back(std::move(file));
    }
    // Checked after each line, so the error names the line that went over the limit.
    if (project.files.size() > 0x7FFF)
      parser.Fail(entry.line, "a setup holds at most 32,767 files");
  }
}

void ReadSetup(Parser& parser, Project& project) {
  for (const Entry& entry : parser.In("setup")) {
    // Setting names ignore case; the values keep theirs.
    const std::string key = LowerCase(entry.key);
    const std::string& value = entry.value;
    if (key == "options") {
      // Several Options lines add up.
      project.options |= ParseOptions(parser, entry);
    } else if (key == "password") {
      project.password = value;
    } else if (key == "defaultfolder") {
      project.defaultFolder = value;
    } else if (key == "command") {
      project.command = value;
    } else if (key == "commandparams") {
      project.commandParams = value;
    } else if (key == "uninstallinfofolder") {
      project.uninstallInfoFolder = value;
    } else if (key == "uninstallicon") {
      project.uninstallIcon = value;
    } else if (key == "afteruninstallprogram") {
      project.afterUninstallProgram = value;
    } else if (key == "afteruninstallparams") {
      project.afterUninstallParams = value;
    } else if (key == "tempfolder") {
      // Needs the folders read first, as LoadProject does.
      const int index = FolderIndexOf(project, value);
      if (index < 0) parser.Fail(entry.line, "unknown folder '" + value + "'");
      project.tempFolderIndex = static_cast<int16_t>(index);
    } else if (key == "setupinf") {
      // Compared against entry names after [Files] is read; with several matches the last one
      // wins.
      for (size_t i = 0; i < project.files.size(); ++i) {
        if (SameText(project.files[i].name, value)) project.setupInfIndex = static_cast<int16_t>(i);
      }
      if (project.setupInfIndex < 0) parser.Fail(entry.line, "no file '" + value + "' in [Files]");
    } else if (key == "dialoglibrary" || key == "clientplugin" || key == "stub") {
      // The resolved host path is stored, not the text as written.
      const std::string host = parser.Resolve(value);
      parser.RequireFile(host, value, entry.line);
      (key == "stub"            ? project.stub
       : key == "dialoglibrary" ? project.dialogLibrary
                                : project.clientPlugin) = host;
      if (key == "dialoglibrary") project.options |= Option::DialogLibrary;
      if (key == "clientplugin") project.options |= Option::ClientPlugin;
    } else if (key == "includeuninstaller") {
      // Yes and no are compared without case; any other value fails.
      if (SameText(value, "yes")) {
        project.includeUninstaller = true;
      } else if (!SameText(value, "no")) {
        parser.Fail(entry.line, "IncludeUninstaller is yes or no");
      }
    } else if (key == "exclude") {
      // Read with the files.
    } else if (key == "manifest") {
      project.manifestText = parser.ReadText(value, entry.line);
      project.manifestPath = parser.Resolve(value);
      project.manifestLine = entry.line;
      TStringList lines;
      // The manifest is kept both as one text and split into lines, whose count is limited to
      // 65,535 in LoadProject.
      lines.SetText(project.manifestText);
      project.manifestLines = lines.Lines();
    } else {
      parser.Fail(entry.line, "unknown setting '" + entry.key + "'");
    }
  }
  if (!project.password.empty()) project.options |= Option::PasswordProtected;
  // These checks run after every line, so the order of Options and the file settings does not
  // matter.
  if ((project.options & Option::DialogLibrary) && project.dialogLibrary.empty()) {
    parser.Fail(0, "option DialogLibrary needs DialogLibrary = FILE");
  }
  if ((project.options & Option::ClientPlugin) && project.clientPlugin.empty()) {
    parser.Fail(0, "option ClientPlugin needs ClientPlugin = FILE");
  }
}

}  // namespace

uint32_t Project::UninstallFolderMask() const {
  uint32_t mask = 0;
  // Bit i stands for folder i: uninstall folders 0 and 2 give mask 5; folders from 31 on are never
  // recorded.
  for (size_t i = 0; i < folders.size() && i < 31; ++i) {
    if (folders[i].uninstall) mask |= 1u << i;
  }
  return mask;
}

Project LoadProject(const std::string& path) {
  Parser parser(path);
  parser.Read();
  Project project;
  project.path = path;
  // The order matters: [Files] needs folder indexes, and TempFolder and SetupInf need the folders
  // and files already read.
  ReadMessages(parser, project);
  ReadFolders(parser, project);
  ReadFiles(parser, project);
  ReadSetup(parser, project);
  for (const Entry& entry : parser.In("previousproducts")) {
    project.previousProducts.push_back(entry.key);
  }
  for (const Entry& entry : parser.In("components")) {
    project.componentNames.push_back(entry.key);
    project.componentLines.push_back(entry.line);
  }
  // Both counts must fit in 16 bits.
  if (project.componentNames.size() > 0xFFFF || project.manifestLines.size() > 0xFFFF) {
    parser.Fail(0, "too many components or manifest lines");
  }
  // The inputs are the project first, then message texts, the manifest, required files and every
  // source file, each with its line.
  project.inputs = parser.Inputs();
  return project;
}

}  // namespace kx::tools

// kxpack: builds a setup module from a project file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>

#include "archive/ArchiveWriter.h"
#include "base/StringList.h"
#include "base/Text.h"
#include "common/Cli.h"
#include "common/Password.h"
#include "compsetup/CompSetup.h"
#include "kxpack/Packer.h"
#include "kxpack/Progress.h"
#include "kxpack/Project.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/pe/PeImage.h"
#include "platform/pe/ProgramStandIn.h"
#include "platform/pe/ResourceWriter.h"
#include "streams/FileStream.h"
#include "streams/Unpack.h"
#include "streams/ZLibStreams.h"
#include "system/Paths.h"
#include "system/qvINFFiles.h"
#include "system/riVadivuInt.h"

namespace kx::tools {

namespace {

// The short usage text. It goes into the exit-code-2 error when -o is missing and is passed to
// ExpectPositional for a wrong count of positional arguments.
constexpr const char* kUsage =
    "kxpack PROJECT -o OUTPUT [--password PASSWORD] [--stub STUB] [--no-check] [-j JOBS] [-q]";

// Printed to stdout on -h or --help before the positional arguments are checked, so help works
// without a project.
constexpr const char* kHelp =
    "usage: kxpack PROJECT -o OUTPUT [--password PASSWORD] [--stub STUB] [--no-check] [-j JOBS]\n"
    "              [-q]\n"
    "\n"
    "Builds a setup from the project file PROJECT (see docs/project-format.md) and writes it to\n"
    "OUTPUT: the archive as the RCDATA resource KX_STORAGE, with the dialog library (DIALOGS)\n"
    "and the client plug-in (CLIENT_DLL) packed beside it when the project names them.\n"
    "\n"
    "  -o, --output OUTPUT   the module to write; it appears only when complete\n"
    "  --password PASSWORD   protect the files with PASSWORD (overrides the project's Password)\n"
    "  --password-file FILE  the same with the password on the first line of FILE, out of\n"
    "                        sight of other users\n"
    "  --stub STUB           put the resources into a copy of the Windows program STUB (the\n"
    "                        setup stub) instead of a module that holds only resources\n"
    "                        (default for an OUTPUT ending in .exe: kxsetup.exe beside\n"
    "                        kxpack, else from build/win32/bin of the source tree kxpack was\n"
    "                        built from; KXPACK_STUB=FILE names another, KXPACK_STUB=none\n"
    "                        writes a module that holds only resources)\n"
    "  --no-check            build even when the setup INF or the component manifest has lines\n"
    "                        the setup would fail on (they are then warnings)\n"
    "  -j, --jobs JOBS       compress on JOBS threads (default: one per core); the setup is\n"
    "                        the same whatever the number\n"
    "  -q, --quiet           no progress and no summary\n"
    "  -h, --help            this text\n"
    "  --version             the version of kxpack\n"
    "\n"
    "A project with the option PasswordProtected and no password (none above, no Password key)\n"
    "takes KX_PASSWORD, else asks for the password twice on the terminal without echo.\n";

// The Windows program that an OUTPUT ending in .exe is built on when neither --stub nor the
// project names a stub; empty for a module that holds only resources.
std::string DefaultStub(const std::string& output) {
  // The last dot or slash decides: a slash after the last dot means the final name has no
  // extension. For example, "out.d/setup" finds '/' and yields no stub, while "dist/setup.exe"
  // finds '.', and ".exe" goes to SameText.
  const size_t dot = output.find_last_of("./");
  if (dot == std::string::npos || output[dot] != '.' || !SameText(output.substr(dot), ".exe"))
    return {};
  // A non-empty KXPACK_STUB wins over the search: "none" asks for a module that holds only
  // resources, and any other value must exist. An empty value counts as unset.
  if (const char* setting = std::getenv("KXPACK_STUB"); setting != nullptr && *setting != 0) {
    if (std::strcmp(setting, "none") == 0) return {};
    if (os::GetFileAttributes(setting) == os::FileAttr::Invalid)
      throw ToolError(std::string("KXPACK_STUB names ") + setting + ", which does not exist");
    return setting;
  }
  std::vector<std::string> candidates;
  // The candidate beside the running program is everything up to and including its last '/', plus
  // kxsetup.exe. With no slash, npos + 1 wraps to 0, giving a bare "kxsetup.exe".
  if (const std::string program = os::OwnHostPath(); !program.empty()) {
    candidates.push_back(program.substr(0, program.find_last_of('/') + 1) + "kxsetup.exe");
  }
  candidates.push_back(std::string(KX_SOURCE_DIR) + "/build/win32/bin/kxsetup.exe");
  // The first candidate that exists as a regular file is used. A folder of that name is skipped.
  for (const std::string& candidate : candidates) {
    const std::optional<os::HostInfo> info = os::InfoOfHostFile(candidate);
    if (info && info->kind == os::HostKind::File) return candidate;
  }
  // When the program's own path is empty there is only one candidate, so front() and back() name
  // the same path in the message.
  throw ToolError(output + " ends in .exe, but there is no Windows setup program to build it on (" +
                  candidates.front() + " and " + candidates.back() +
                  " are missing): run ./kx build, give --stub STUB, or write a module that holds "
                  "only resources with KXPACK_STUB=none");
}

// A host file that is removed when this object goes away.
class SpoolFile {
 public:
  // If CreateUnique fails, the constructor throws before watch_ is set, so no destructor runs for
  // a half-made SpoolFile. path_ is passed to CreateUnique, and Path() later returns whatever it
  // holds.
  SpoolFile() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kxpack-XXXXXX";
    if (!os::HostFile::CreateUnique(path_))
      throw ToolError("cannot create a temporary file in " + path_);
    watch_ = os::WatchHostFile(path_);
  }
  // Removes the file first, then drops the watch taken in the constructor.
  ~SpoolFile() {
    os::RemoveHostFile(path_);
    os::UnwatchHostFile(watch_);
  }
  // Copying is deleted so that exactly one object removes the file.
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int watch_ = -1;
};

// Returns the whole host file as a string, so the file is held in memory in full.
std::string ReadHostFile(const std::string& path) {
  TFileStream in(path, os::FileMode::OpenRead);
  TMemoryStream bytes;
  CopyStream(in, bytes);
  return bytes.Bytes();
}

// A DLL carried packed: one zlib stream of the whole file.
std::string PackedFile(const std::string& path) {
  // Finish is called before Bytes so that the end of the zlib stream is in the result.
  TFileStream in(path, os::FileMode::OpenRead);
  TMemoryStream packed;
  TCompressionStream packer(TCompressionLevel::Max, packed);
  CopyStream(in, packer);
  packer.Finish();
  return packed.Bytes();
}

// Adds the uninstaller of the target build as the last file, into "<CommonFilesDir>\Ardevo
// Systems" (a folder of its own that is not recorded for uninstall, so that no product's
// uninstall takes it away): riVadivu.exe from beside the Windows stub, or, for a module that
// kxsetup runs on Linux, a stand-in that makes the prefix run the native riVadivu. standIn holds
// the stand-in while the archive is built.
void AddUninstaller(Project& project, const SpoolFile& standIn) {
  // The entry name is the file-name part of kUninstallerPath. Its folder, added below, is the
  // directory part.
  const std::string name = ExtractFileName(kUninstallerPath);
  ProjectFile file;
  file.name = name;
  if (project.stub.empty()) {
    const os::FileVersion version{KX_VERSION_MAJOR, KX_VERSION_MINOR, KX_VERSION_PATCH, 0};
    TFileStream out(standIn.Path(), os::FileMode::CreateAlways);
    out.WriteString(pe::BuildProgramStandIn("riVadivu", version, "kxsetup uninstaller"));
    file.source = standIn.Path();
  } else {
    // The uninstaller is looked for in the stub's folder, or "." when the stub path has no slash.
    // For example, "bin/kxsetup.exe" gives "bin/" + name.
    const size_t slash = project.stub.find_last_of('/');
    file.source = (slash == std::string::npos ? std::string(".") : project.stub.substr(0, slash)) +
                  "/" + name;
    if (os::GetFileAttributes(file.source) == os::FileAttr::Invalid) {
      throw ToolError(project.path + ": IncludeUninstaller needs " + name + " beside the stub (" +
                      file.source + " is missing)");
    }
  }
  // The count is checked before the push, so the files never number more than 0x7FFF after adding.
  if (project.files.size() >= 0x7FFF) throw ToolError(project.path + ": too many files");
  // Each call appends a new folder, and the file's folderIndex points at that last entry.
  project.folders.push_back({"", ExtractFileDir(kUninstallerPath), false});
  file.folderIndex = static_cast<int32_t>(project.folders.size() - 1);
  file.stamp = StampOf(file.source, file.source);
  project.files.push_back(file);
}

// Sets the header, the messages and the password of the archive.
void Configure(const Project& project, const std::string& password, TArchiveWriter& writer) {
  TKXHeaderSL& h = writer.Header();
  h.Options = project.options;
  h.TempFolderIndex = project.tempFolderIndex;
  h.SetupInfIndex = project.setupInfIndex;
  h.DefaultFolder = project.defaultFolder;
  h.Command = project.command;
  h.CommandParams = project.commandParams;
  // Folders are added in project order, so each ProjectFile's folderIndex is also its index in the
  // header.
  for (const ProjectFolder& folder : project.folders)
    h.Folders.Add(folder.path);
  for (const std::string& name : project.previousProducts)
    h.PreviousProducts.Add(name);
  h.UninstallFolderMask = project.UninstallFolderMask();
  h.UninstallInfoFolder = project.uninstallInfoFolder;
  h.UninstallIcon = project.uninstallIcon;
  h.AfterUninstallProgram = project.afterUninstallProgram;
  h.AfterUninstallParams = project.afterUninstallParams;
  for (const std::string& name : project.componentNames)
    h.ComponentNames.Add(name);
  for (const std::string& line : project.manifestLines)
    h.ComponentManifest.Add(line);
  TStringList messages;
  for (const std::string& line : project.messages)
    messages.Add(line);
  writer.SetMessages(messages);
  // Run has already turned this option on for any non-empty password. This throws only when the
  // project asks for protection and no password came from the command line, the project or the
  // terminal.
  if (h.Options & Option::PasswordProtected) {
    if (password.empty()) throw ToolError(project.path + ": PasswordProtected needs a password");
    writer.SetPassword(password);
  }
}

// A stream that fills a given span from its start, so that the archive is written straight into
// the module being built instead of into a copy of its own.
class SpanStream : public TStream {
 public:
  // Holds only a view of the span: the caller's buffer must outlive the stream.
  explicit SpanStream(std::span<char> to) : to_(to) {}
  int32_t Read(void*, int32_t) override { throw std::logic_error("SpanStream: read"); }
  int32_t Write(const void* buffer, int32_t count) override {
    // at_ never exceeds to_.size(), so the subtraction cannot wrap. For example, with a span of
    // 100 and at_ at 90, a write of 20 throws instead of overrunning.
    if (count < 0 || static_cast<size_t>(count) > to_.size() - at_)
      throw std::logic_error("SpanStream: more bytes than announced");
    std::memcpy(to_.data() + at_, buffer, static_cast<size_t>(count));
    at_ += static_cast<size_t>(count);
    return count;
  }
  int64_t Seek(int64_t offset, int origin) override {
    // Only Seek(0, kFromCurrent), a query of the current position, is allowed. Any real seek is a
    // logic error.
    if (offset != 0 || origin != kFromCurrent) throw std::logic_error("SpanStream: seek");
    return static_cast<int64_t>(at_);
  }
  // True only when every announced byte was written. The fill lambda in Run relies on this to
  // catch a short archive.
  bool Full() const { return at_ == to_.size(); }

 private:
  std::span<char> to_;
  size_t at_ = 0;
};

unsigned JobsOption(const Args& args) {
  // -j is used when both spellings are given.
  const auto given = args.Option("-j") ? args.Option("-j") : args.Option("--jobs");
  // hardware_concurrency may report 0, so the default is at least one thread.
  if (!given) return std::max(1u, std::thread::hardware_concurrency());
  char* end = nullptr;
  const unsigned long jobs = std::strtoul(given->c_str(), &end, 10);
  // The whole string must be digits, since end has to reach the terminator: "8x" is refused.
  // Because strtoul wraps a sign, "-1" becomes a huge value and fails the 256 limit. The exit code
  // is 2.
  if (given->empty() || *end != '\0' || jobs < 1 || jobs > 256) {
    throw ToolError("--jobs wants a number from 1 to 256, not '" + *given + "'", 2);
  }
  return static_cast<unsigned>(jobs);
}

// Refuses an output that is one of the files the build reads: writing it would destroy an input
// (the project, a file it carries, the stub, ...) under the user's hands.
void RefuseOutputOverInput(const Project& project, const std::string& output,
                           const std::vector<std::pair<std::string, std::string>>& others) {
  // Files are compared by device and inode, so a link or another spelling of an input's path is
  // caught too.
  const std::optional<os::HostInfo> target = os::InfoOfHostFile(output);
  if (!target) return;  // a new file is no input
  const auto same = [&](const std::string& path) {
    const std::optional<os::HostInfo> st = os::InfoOfHostFile(path);
    return st && st->device == target->device && st->inode == target->inode;
  };
  for (const ProjectInput& input : project.inputs) {
    if (!same(input.hostPath)) continue;
    const std::string what = input.line == 0
                                 ? std::string("the project file")
                                 : Format("an input (%s:%d)", project.path.c_str(), input.line);
    throw ToolError("the output " + output + " is " + what + ": refusing to write over it");
  }
  // An empty path, such as no stub or no --password-file, is skipped.
  for (const auto& [path, what] : others) {
    if (!path.empty() && same(path)) {
      throw ToolError("the output " + output + " is " + what + ": refusing to write over it");
    }
  }
}

// "FILE:LINE: [section] "line": problem"
std::string Located(const std::string& file, const ini::Problem& p) {
  std::string text = p.line > 0 ? Format("%s:%d: ", file.c_str(), p.line) : file + ": ";
  if (!p.section.empty()) text += "[" + p.section + "] ";
  if (!p.text.empty()) text += "\"" + p.text + "\": ";
  return text + p.problem;
}

// Checks the setup INF and the component manifest the setup carries with the setup's own readers.
// Each problem is printed as FILE:LINE; they stop the build unless noCheck makes them warnings.
void CheckCarriedFiles(const Project& project, bool noCheck) {
  std::vector<std::string> problems;
  if (project.setupInfIndex >= 0) {
    // setupInfIndex indexes project.files, so the INF is read from its host source.
    const std::string& inf = project.files[static_cast<size_t>(project.setupInfIndex)].source;
    for (const ini::Problem& p : CheckSetupInf(ReadHostFile(inf)))
      problems.push_back(Located(inf, p));
  }
  if (!project.componentNames.empty()) {
    for (const ini::Problem& p : CheckManifest(project.manifestText, project.componentNames)) {
      if (p.line > 0) {
        problems.push_back(Located(project.manifestPath, p));
        continue;
      }
      // A component without its section is named where the project lists it.
      int line = 0;
      for (size_t i = 0; i < project.componentNames.size(); ++i) {
        if (SameText(project.componentNames[i], p.section)) line = project.componentLines[i];
      }
      const std::string where =
          project.manifestPath.empty()
              ? std::string("no Manifest = FILE is given")
              : "the manifest " + project.manifestPath + " has no section [" + p.section + "]";
      problems.push_back(Format("%s:%d: component '%s': %s", project.path.c_str(), line,
                                p.section.c_str(), where.c_str()));
    }
  }
  // Every problem is printed before the single error is thrown, so one run shows them all.
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "kxpack: %s%s\n", noCheck ? "warning: " : "", Printable(problem).c_str());
  }
  if (!noCheck && !problems.empty()) {
    throw ToolError(
        Format("%zu problem(s) in the setup INF or the component manifest that the "
               "setup would fail on; --no-check builds the setup anyway",
               problems.size()));
  }
}

int Run(int argc, char** argv) {
  // The first list names options that take a value, the second names flags.
  const Args args(std::vector<std::string>(argv + 1, argv + argc),
                  {"-o", "--output", "--password", "--password-file", "--stub", "-j", "--jobs"},
                  {"-h", "--help", "-q", "--quiet", "--version", "--no-check"});
  if (args.Flag("-h") || args.Flag("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.Flag("--version")) {
    PrintVersion("kxpack");
    return 0;
  }
  args.ExpectPositional(1, 1, kUsage);
  const auto output = args.Option("-o") ? args.Option("-o") : args.Option("--output");
  if (!output) throw ToolError(std::string("usage: ") + kUsage, 2);
  const bool quiet = args.Flag("-q") || args.Flag("--quiet");

  Project project = LoadProject(args.Positional()[0]);
  // The password from GivenPassword is used first, then the project's Password. Only when both are
  // empty and the project asks for protection is the terminal asked, with confirmation.
  std::string password = GivenPassword(args).value_or(project.password);
  if (password.empty() && (project.options & Option::PasswordProtected)) {
    password = AskPassword(/*confirm=*/true).value_or("");
  }
  // Any non-empty password turns protection on, even when the project did not ask for it.
  if (!password.empty()) project.options |= Option::PasswordProtected;
  // --stub overrides the project's stub, and DefaultStub runs only when neither names one.
  if (const auto stub = args.Option("--stub")) project.stub = *stub;
  if (project.stub.empty()) project.stub = DefaultStub(*output);
  // Runs once the stub is settled and before anything is written or compressed.
  RefuseOutputOverInput(project, *output,
                        {{project.stub, "the stub"},
                         {args.Option("--password-file").value_or(""), "the password file"}});
  // Checked before compression starts, so a failing check costs no packing time.
  CheckCarriedFiles(project, args.Flag("--no-check"));

  std::optional<SpoolFile> standIn;
  if (project.includeUninstaller) AddUninstaller(project, standIn.emplace());

  const unsigned jobs = JobsOption(args);

  // The bodies go through a file beside the output (in a folder of its own, removed whatever
  // happens), so that memory holds only the bodies in flight and, at the end, the module.
  const AtomicOutputFile bodies(*output);
  TFileStream spool(bodies.TempPath(), os::FileMode::CreateAlways);
  TArchiveWriter writer(spool);
  Configure(project, password, writer);
  // The sum includes the uninstaller added above, so progress and the summary count it.
  uint64_t totalBytes = 0;
  for (const ProjectFile& file : project.files)
    totalBytes += file.stamp.size;
  std::optional<PackProgress> progress;
  progress.emplace(project.files.size(), totalBytes, !quiet);
  // The callback receives the counts of files and bytes done so far.
  PackFiles(project, writer, jobs,
            [&](size_t files, uint64_t bytes) { progress->Update(files, bytes); });

  std::vector<pe::ResourceData> resources;
  // The archive's bytes are not built here. size announces them, and fill writes them straight
  // into the module's buffer when the module is assembled.
  pe::ResourceData archive{static_cast<uint16_t>(os::ResType::RcData), std::string("KX_STORAGE"), 0,
                           0, ""};
  archive.size = writer.ArchiveSize();
  // Captures writer by reference, so the module must be built while writer is still alive, as it
  // is within Run.
  archive.fill = [&writer](std::span<char> to) {
    SpanStream stream(to);
    writer.WriteTo(stream);
    if (!stream.Full()) throw std::logic_error("the archive is shorter than announced");
  };
  resources.push_back(std::move(archive));
  // DIALOGS and CLIENT_DLL are packed whole in memory with PackedFile, and an empty path leaves
  // that resource out.
  const std::pair<const char*, const std::string*> extras[] = {
      {"DIALOGS", &project.dialogLibrary}, {"CLIENT_DLL", &project.clientPlugin}};
  for (const auto& [name, path] : extras) {
    if (path->empty()) continue;
    resources.push_back(
        {static_cast<uint16_t>(os::ResType::RcData), std::string(name), 0, 0, PackedFile(*path)});
  }

  std::string module;
  // With no stub, the output is a module that holds only resources. Otherwise it is a copy of the
  // stub with the resources set.
  if (project.stub.empty()) {
    module = pe::BuildResourceDll(resources);
  } else {
    const std::string stub = ReadHostFile(project.stub);
    module = pe::UpdateResources(
        std::span(reinterpret_cast<const uint8_t*>(stub.data()), stub.size()), resources);
  }

  // The output gets its name only at Commit, so a failure before then leaves any earlier file
  // under that name in place.
  AtomicOutputFile out(*output, AtomicOutputFile::Access::Handle);
  out.Write(std::span(reinterpret_cast<const uint8_t*>(module.data()), module.size()));
  out.Commit();
  // The elapsed time is read before the progress is reset, and the reset comes before the summary
  // is printed.
  const double seconds = progress->Elapsed();
  progress.reset();
  if (!quiet) {
    std::printf(
        "%s\n",
        PackSummary(*output, project.files.size(), totalBytes, module.size(), seconds).c_str());
  }
  return 0;
}

}  // namespace

}  // namespace kx::tools

int main(int argc, char** argv) {
  // The project, its files and the output are host files that the user names.
  kx::os::AcceptHostPaths(true);
  // RunGuarded runs kxpack's Run under the name "kxpack" and returns its exit code.
  return kx::tools::RunGuarded("kxpack", [&] { return kx::tools::Run(argc, argv); });
}

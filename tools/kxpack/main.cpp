// kxpack: builds a setup module from a project file.
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <optional>

#include "archive/ArchiveWriter.h"
#include "base/StringList.h"
#include "base/Text.h"
#include "common/Cli.h"
#include "common/Password.h"
#include "compsetup/CompSetup.h"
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

constexpr const char* kUsage =
    "kxpack PROJECT -o OUTPUT [--password PASSWORD] [--stub STUB] [--no-check]";

constexpr const char* kHelp =
    "usage: kxpack PROJECT -o OUTPUT [--password PASSWORD] [--stub STUB] [--no-check]\n"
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
    "  -q, --quiet           no progress and no summary\n"
    "  -h, --help            this text\n"
    "  --version             the version of kxpack\n"
    "\n"
    "A project with the option PasswordProtected and no password (none above, no Password key)\n"
    "takes KX_PASSWORD, else asks for the password twice on the terminal without echo.\n";

// The Windows program that an OUTPUT ending in .exe is built on when neither --stub nor the
// project names a stub; empty for a module that holds only resources.
std::string DefaultStub(const std::string& output) {
  const size_t dot = output.find_last_of("./");
  if (dot == std::string::npos || output[dot] != '.' || !SameText(output.substr(dot), ".exe"))
    return {};
  if (const char* setting = std::getenv("KXPACK_STUB"); setting != nullptr && *setting != 0) {
    if (std::strcmp(setting, "none") == 0) return {};
    if (os::GetFileAttributes(setting) == os::FileAttr::Invalid)
      throw ToolError(std::string("KXPACK_STUB names ") + setting + ", which does not exist");
    return setting;
  }
  std::vector<std::string> candidates;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    const std::string program(self, static_cast<size_t>(length));
    candidates.push_back(program.substr(0, program.find_last_of('/') + 1) + "kxsetup.exe");
  }
  candidates.push_back(std::string(KX_SOURCE_DIR) + "/build/win32/bin/kxsetup.exe");
  for (const std::string& candidate : candidates) {
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
  }
  throw ToolError(output + " ends in .exe, but there is no Windows setup program to build it on (" +
                  candidates.front() + " and " + candidates.back() +
                  " are missing): run ./kx build, give --stub STUB, or write a module that holds "
                  "only resources with KXPACK_STUB=none");
}

// A host file that is removed when this object goes away.
class SpoolFile {
 public:
  SpoolFile() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kxpack-XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd < 0) throw ToolError("cannot create a temporary file in " + path_);
    close(fd);
    watch_ = os::WatchHostFile(path_);
  }
  ~SpoolFile() {
    unlink(path_.c_str());
    os::UnwatchHostFile(watch_);
  }
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int watch_ = -1;
};

std::string ReadHostFile(const std::string& path) {
  TFileStream in(path, os::FileMode::OpenRead);
  TMemoryStream bytes;
  CopyStream(in, bytes);
  return bytes.Bytes();
}

// A DLL carried packed: one zlib stream of the whole file.
std::string PackedFile(const std::string& path) {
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
  const std::string name = ExtractFileName(kUninstallerPath);
  ProjectFile file;
  file.name = name;
  if (project.stub.empty()) {
    const os::FileVersion version{KX_VERSION_MAJOR, KX_VERSION_MINOR, KX_VERSION_PATCH, 0};
    TFileStream out(standIn.Path(), os::FileMode::CreateAlways);
    out.WriteString(pe::BuildProgramStandIn("riVadivu", version, "kxsetup uninstaller"));
    file.source = standIn.Path();
  } else {
    const size_t slash = project.stub.find_last_of('/');
    file.source = (slash == std::string::npos ? std::string(".") : project.stub.substr(0, slash)) +
                  "/" + name;
    if (os::GetFileAttributes(file.source) == os::FileAttr::Invalid) {
      throw ToolError(project.path + ": IncludeUninstaller needs " + name + " beside the stub (" +
                      file.source + " is missing)");
    }
  }
  if (project.files.size() >= 0x7FFF) throw ToolError(project.path + ": too many files");
  project.folders.push_back({"", ExtractFileDir(kUninstallerPath), false});
  file.folderIndex = static_cast<int32_t>(project.folders.size() - 1);
  project.files.push_back(file);
}

std::string BuildArchive(const Project& project, const std::string& password, bool quiet) {
  SpoolFile spool;
  TFileStream spoolStream(spool.Path(), os::FileMode::CreateAlways);
  TArchiveWriter writer(spoolStream);
  TKXHeaderSL& h = writer.Header();
  h.Options = project.options;
  h.TempFolderIndex = project.tempFolderIndex;
  h.SetupInfIndex = project.setupInfIndex;
  h.DefaultFolder = project.defaultFolder;
  h.Command = project.command;
  h.CommandParams = project.commandParams;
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
  if (h.Options & Option::PasswordProtected) {
    if (password.empty()) throw ToolError(project.path + ": PasswordProtected needs a password");
    writer.SetPassword(password);
  }

  ProgressBar progress(project.files.size());
  for (size_t i = 0; i < project.files.size(); ++i) {
    const ProjectFile& file = project.files[i];
    if (!quiet) progress.Update(i, file.name);
    TFileStream source(file.source, os::FileMode::OpenRead);
    writer.AddFile(file.name, source, file.pack, file.folderIndex);
  }
  if (!quiet) progress.Update(project.files.size(), "");

  TMemoryStream archive;
  writer.WriteTo(archive);
  return archive.Bytes();
}

// Refuses an output that is one of the files the build reads: writing it would destroy an input
// (the project, a file it carries, the stub, ...) under the user's hands.
void RefuseOutputOverInput(const Project& project, const std::string& output,
                           const std::vector<std::pair<std::string, std::string>>& others) {
  struct stat target;
  if (stat(output.c_str(), &target) != 0) return;  // a new file is no input
  const auto same = [&](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino;
  };
  for (const ProjectInput& input : project.inputs) {
    if (!same(input.hostPath)) continue;
    const std::string what = input.line == 0
                                 ? std::string("the project file")
                                 : Format("an input (%s:%d)", project.path.c_str(), input.line);
    throw ToolError("the output " + output + " is " + what + ": refusing to write over it");
  }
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
  const Args args(std::vector<std::string>(argv + 1, argv + argc),
                  {"-o", "--output", "--password", "--password-file", "--stub"},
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
  std::string password = GivenPassword(args).value_or(project.password);
  if (password.empty() && (project.options & Option::PasswordProtected)) {
    password = AskPassword(/*confirm=*/true).value_or("");
  }
  if (!password.empty()) project.options |= Option::PasswordProtected;
  if (const auto stub = args.Option("--stub")) project.stub = *stub;
  if (project.stub.empty()) project.stub = DefaultStub(*output);
  RefuseOutputOverInput(project, *output,
                        {{project.stub, "the stub"},
                         {args.Option("--password-file").value_or(""), "the password file"}});
  CheckCarriedFiles(project, args.Flag("--no-check"));

  std::optional<SpoolFile> standIn;
  if (project.includeUninstaller) AddUninstaller(project, standIn.emplace());

  std::vector<pe::ResourceData> resources;
  resources.push_back({static_cast<uint16_t>(os::ResType::RcData), std::string("KX_STORAGE"), 0, 0,
                       BuildArchive(project, password, quiet)});
  const std::pair<const char*, const std::string*> extras[] = {
      {"DIALOGS", &project.dialogLibrary}, {"CLIENT_DLL", &project.clientPlugin}};
  for (const auto& [name, path] : extras) {
    if (path->empty()) continue;
    resources.push_back(
        {static_cast<uint16_t>(os::ResType::RcData), std::string(name), 0, 0, PackedFile(*path)});
  }

  std::string module;
  if (project.stub.empty()) {
    module = pe::BuildResourceDll(resources);
  } else {
    const std::string stub = ReadHostFile(project.stub);
    module = pe::UpdateResources(
        std::span(reinterpret_cast<const uint8_t*>(stub.data()), stub.size()), resources);
  }

  AtomicOutputFile out(*output);
  {
    TFileStream file(out.TempPath(), os::FileMode::CreateAlways);
    file.WriteString(module);
  }
  out.Commit();
  if (!quiet) {
    std::printf("%s: %zu files, %zu bytes\n", output->c_str(), project.files.size(), module.size());
  }
  return 0;
}

}  // namespace

}  // namespace kx::tools

int main(int argc, char** argv) {
  // The project, its files and the output are host files that the user names.
  kx::os::AcceptHostPaths(true);
  return kx::tools::RunGuarded("kxpack", [&] { return kx::tools::Run(argc, argv); });
}

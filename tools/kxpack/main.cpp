// kxpack: builds a setup module from a project file.
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <optional>

#include "archive/ArchiveWriter.h"
#include "base/Stream.h"
#include "base/Text.h"
#include "common/Cli.h"
#include "common/Password.h"
#include "kxpack/Project.h"
#include "platform/Files.h"
#include "platform/pe/PeImage.h"
#include "platform/pe/ProgramStandIn.h"
#include "platform/pe/ResourceWriter.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/Signals.h"
#include "streams/Unpack.h"
#include "streams/ZLibStreams.h"
#include "system/qvUtils.h"
#include "system/riVadivuInt.h"

namespace kx::tools {

namespace {

constexpr const char* kUsage = "kxpack PROJECT -o OUTPUT [--password PASSWORD] [--stub STUB]";

constexpr const char* kHelp =
    "usage: kxpack PROJECT -o OUTPUT [--password PASSWORD] [--stub STUB]\n"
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
    "  -q, --quiet           no progress and no summary\n"
    "  -h, --help            this text\n"
    "  --version             the version of kxpack\n"
    "\n"
    "A project with the option PasswordProtected and no password (none above, no Password key)\n"
    "takes KX_PASSWORD, else asks for the password twice on the terminal without echo.\n";

// A host file that is removed when this object goes away.
class SpoolFile {
 public:
  SpoolFile() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kxpack-XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd < 0) throw ToolError("cannot create a temporary file in " + path_);
    close(fd);
    watch_ = os::posix::WatchHostFile(path_);
  }
  ~SpoolFile() {
    unlink(path_.c_str());
    os::posix::UnwatchHostFile(watch_);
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

int Run(int argc, char** argv) {
  const Args args(std::vector<std::string>(argv + 1, argv + argc),
                  {"-o", "--output", "--password", "--password-file", "--stub"},
                  {"-h", "--help", "-q", "--quiet", "--version"});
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
  kx::os::posix::AcceptHostPaths(true);
  return kx::tools::RunGuarded("kxpack", [&] { return kx::tools::Run(argc, argv); });
}

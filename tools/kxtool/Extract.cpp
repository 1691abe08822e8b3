// kxtool extract and kxtool test: unpack or verify a setup's files without running the setup,
// through the setup's own archive reader and body decoding.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "archive/ArchiveError.h"
#include "archive/BodyQueue.h"
#include "archive/ExtractionLoop.h"
#include "archive/MessageTable.h"
#include "archive/SetupResources.h"
#include "base/KxError.h"
#include "base/Text.h"
#include "common/Cli.h"
#include "common/Password.h"
#include "common/SetupModule.h"
#include "compsetup/CompSetup.h"
#include "streams/Unpack.h"
#include "system/qvINFFiles.h"

namespace kx::tools {

namespace {

// The password to use: checked against the archive before anything is unpacked.
std::string CheckedPassword(const SetupModule& module, const Args& args) {
  const TKXHeaderSL& header = module.Header();
  if (!header.HasOption(Option::PasswordProtected)) return "";
  std::optional<std::string> password = GivenPassword(args);
  if (!password) password = AskPassword(/*confirm=*/false);
  if (!password || password->empty()) {
    throw ToolError(
        "the setup is protected by a password: give --password, --password-file or KX_PASSWORD");
  }
  if (!module.Archive().CheckPassword(*password))
    throw ToolError(module.Path() + ": wrong password");
  return *password;
}

// Runs fn on each file in archive order with the queue that decodes the bodies ahead. A file
// that fails is reported on stderr and the next one goes on: the table gives every body's place.
// Returns the number of files that failed.
int ForEachFile(const SetupModule& module, const std::string& password,
                const std::function<void(int, const TFileInfo&, TBodyQueue&)>& fn) {
  const TKXHeaderSL& header = module.Header();
  TBodyQueue bodies(module.Archive(), password);
  int failures = 0;
  ProgressBar progress(static_cast<uint64_t>(header.FileCount()));
  for (int i = 0; i < header.FileCount(); ++i) {
    const TFileInfo& info = header.File(i);
    progress.Update(static_cast<uint64_t>(i), info.FileName);
    try {
      fn(i, info, bodies);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kxtool: %s: %s\n", Printable(info.FileName).c_str(),
                   Printable(e.what()).c_str());
      ++failures;
    }
  }
  return failures;
}

// The bytes of body index, decoded.
std::string BodyText(const SetupModule& module, int index, const std::string& password) {
  module.Archive().CheckBodyPlace(index);
  const std::unique_ptr<TStream> body = module.Archive().OpenBody(index, password);
  TMemoryStream bytes;
  CopyStream(*body, bytes);
  return bytes.Bytes();
}

// What the setup would stumble over beyond its bodies: the message table, the indices of the
// header, file names, the resources its options ask for, the setup INF and the component
// manifest (checked as kxpack checks them). One line each.
std::vector<std::string> SetupProblems(const SetupModule& module, const std::string& password) {
  const TKXHeaderSL& h = module.Header();
  std::vector<std::string> problems;
  // Fewer lines end the setup at the first one it asks for; more mean that a line break or a zero
  // byte got into a text, and every line after it is shifted.
  const int lines = module.Messages().Count();
  if (lines != static_cast<int>(kMessageLines.size())) {
    problems.push_back(Format("the message table has %d lines; a setup has the %zu lines 0 to %zu",
                              lines, kMessageLines.size(), kMessageLines.size() - 1));
  }
  if (h.SetupInfIndex < -1 || h.SetupInfIndex >= h.FileCount()) {
    problems.push_back(
        Format("SetupInf names file %d, which the setup does not have", h.SetupInfIndex));
  }
  if (h.TempFolderIndex < -1 || h.TempFolderIndex >= h.Folders.Count()) {
    problems.push_back(
        Format("TempFolder names folder %d, which the setup does not have", h.TempFolderIndex));
  }
  for (int i = 0; i < h.FileCount(); ++i) {
    const TFileInfo& f = h.File(i);
    if (f.FolderIndex < -1 || f.FolderIndex >= h.Folders.Count()) {
      problems.push_back(Format("file %d (%s) goes to folder %d, which the setup does not have", i,
                                f.FileName.c_str(), f.FolderIndex));
    }
    if (!IsPlainEntryName(f.FileName)) {
      problems.push_back(Format("file %d: \"%s\" is not a plain file name", i, f.FileName.c_str()));
    }
  }
  const std::pair<uint16_t, const char*> resources[] = {{Option::DialogLibrary, kDialogsResource},
                                                        {Option::ClientPlugin, kPluginResource}};
  for (const auto& [option, name] : resources) {
    const auto bytes = module.Module().FindResource(std::string(name), os::ResType::RcData);
    if (!bytes) {
      if (h.HasOption(option)) {
        problems.push_back(
            Format("its options ask for the %s resource, which the module does not have", name));
      }
      continue;
    }
    try {
      TReadOnlyMemoryStream packed(*bytes);
      TBodyChain chain(packed, "", TBodyFormat{true, 0});
      TMemoryStream sink;
      CopyStream(chain, sink);
    } catch (const std::exception& e) {
      problems.push_back(Format("the %s resource does not unpack: %s", name, e.what()));
    }
  }
  if (h.SetupInfIndex >= 0 && h.SetupInfIndex < h.FileCount()) {
    try {
      const std::string name = "setup INF " + h.File(h.SetupInfIndex).FileName;
      for (const ini::Problem& p : CheckSetupInf(BodyText(module, h.SetupInfIndex, password))) {
        problems.push_back(ini::Describe(p, name));
      }
    } catch (const std::exception&) {
      // A body that does not unpack is reported with the files.
    }
  }
  if (!h.ComponentNames.Empty()) {
    std::string text;
    for (const std::string& line : h.ComponentManifest)
      text += line + "\n";
    for (const ini::Problem& p : CheckManifest(text, h.ComponentNames.Lines())) {
      problems.push_back(ini::Describe(p, "component manifest"));
    }
  }
  return problems;
}

int RunTest(const std::vector<std::string>& argv) {
  const Args args(argv, {"--password", "--password-file"}, {});
  args.ExpectPositional(1, 1, "kxtool test MODULE [--password P]");
  const SetupModule module(args.Positional()[0]);
  const std::string password = CheckedPassword(module, args);
  const int failures =
      ForEachFile(module, password, [&](int i, const TFileInfo& info, TBodyQueue& bodies) {
        module.Archive().CheckBodyPlace(i);
        uint64_t unpacked = 0;
        bodies.Consume(i,
                       [&unpacked](std::span<const uint8_t> bytes) { unpacked += bytes.size(); });
        if (unpacked != info.FileSize) {
          throw EArchiveFormat("body", i, module.Archive().BodyOffset(i),
                               Format("%llu bytes unpacked, %u expected",
                                      static_cast<unsigned long long>(unpacked), info.FileSize));
        }
      });
  const std::vector<std::string> problems = SetupProblems(module, password);
  for (const std::string& problem : problems)
    std::fprintf(stderr, "kxtool: %s\n", Printable(problem).c_str());
  const int count = module.Header().FileCount();
  std::printf("%d files, %d ok, %d failed\n", count, count - failures, failures);
  if (!problems.empty()) std::printf("%zu problems in the setup\n", problems.size());
  return failures == 0 && problems.empty() ? 0 : 1;
}

int RunExtract(const std::vector<std::string>& argv) {
  const Args args(argv, {"-d", "--password", "--password-file"}, {});
  args.ExpectPositional(1, 1, "kxtool extract MODULE -d DIR [--password P]");
  const auto dir = args.Option("-d");
  if (!dir) throw ToolError("usage: kxtool extract MODULE -d DIR [--password P]", 2);
  const SetupModule module(args.Positional()[0]);
  const std::string password = CheckedPassword(module, args);
  // Every folder is made before anything is written: one that cannot be made is one error.
  MakeFolder(*dir);
  std::set<int32_t> made;  // folder indices whose folder exists
  for (int i = 0; i < module.Header().FileCount(); ++i) {
    const int32_t index = module.Header().File(i).FolderIndex;
    if (index == -1 || !made.insert(index).second) continue;
    MakeFolder((std::filesystem::path(*dir) / std::to_string(index)).string());
  }
  const int failures =
      ForEachFile(module, password, [&](int i, const TFileInfo& info, TBodyQueue& bodies) {
        if (!IsPlainEntryName(info.FileName)) {
          throw Exception("not a plain file name: refused so that nothing is written outside " +
                          *dir);
        }
        module.Archive().CheckBodyPlace(i);
        std::filesystem::path target(*dir);
        if (info.FolderIndex != -1) target /= std::to_string(info.FolderIndex);
        // A name with backslashes lies in subfolders of its folder, made as they are needed.
        std::string name = info.FileName;
        std::replace(name.begin(), name.end(), '\\', '/');
        target /= name;
        if (name.find('/') != std::string::npos) MakeFolder(target.parent_path().string());
        AtomicOutputFile out(target.string(), AtomicOutputFile::Access::Handle);
        bodies.Consume(i, [&out](std::span<const uint8_t> bytes) { out.Write(bytes); });
        out.Commit();
      });
  return failures == 0 ? 0 : 1;
}

const RegisterCommand testCommand{{
    "test",
    "test MODULE [--password P]",
    "unpack every file of a setup in memory and check it",
    "Unpacks every file of the setup stored in MODULE without writing anything and checks that\n"
    "it has its recorded size. A file that fails is reported with its number and the offset of\n"
    "its data, and the files after it are still tested. Then checks what the setup itself\n"
    "relies on: the 22 lines of the message table, the folder and file numbers of the header,\n"
    "plain file names, the DIALOGS and CLIENT_DLL resources its options ask for, and the setup\n"
    "INF and the component manifest with the setup's own readers. Exit code 1 when a file\n"
    "fails or the setup has a problem.\n"
    "\n"
    "A setup protected by a password needs one: --password P, --password-file FILE (its first\n"
    "line), else KX_PASSWORD, else it is asked for on the terminal without echo. A wrong\n"
    "password is reported before anything is unpacked.",
    RunTest,
}};

const RegisterCommand extractCommand{{
    "extract",
    "extract MODULE -d DIR [--password P]",
    "unpack the files of a setup into DIR without running it",
    "Unpacks every file of the setup stored in MODULE into DIR, a folder of this machine taken\n"
    "as given (relative to the current folder, \"..\" and all): files that the setup puts into\n"
    "its numbered target folders go into DIR/<folder number>/, the files for the folder chosen\n"
    "during setup into DIR itself; a name with a subfolder path (bin\\tools\\x.dll) puts the\n"
    "file into those subfolders there (DIR/0/bin/tools/x.dll). Each file appears under its name\n"
    "only once it is complete; a file that fails is reported and the files after it are still\n"
    "extracted. Exit code 1 when a file fails.\n"
    "\n"
    "A setup protected by a password needs one: --password P, --password-file FILE (its first\n"
    "line), else KX_PASSWORD, else it is asked for on the terminal without echo. A wrong\n"
    "password is reported before anything is written.",
    RunExtract,
}};

}  // namespace

}  // namespace kx::tools

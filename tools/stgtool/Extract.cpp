// stgtool extract: writes stored files into a host folder, each under its final name only when
// complete.
#include <cstdio>
#include <filesystem>
#include <set>

#include "StgCommon.h"
#include "base/Text.h"
#include "common/Cli.h"
#include "streams/FileStream.h"

namespace kx::tools {

namespace {

namespace fs = std::filesystem;

int RunExtract(const std::vector<std::string>& argv) {
  const Args args(argv, {"--password", "--password-file", "-d"}, {});
  args.ExpectPositional(1, 100000, "stgtool extract FILE -d DIR [--password P] [NAME...]");
  const auto folder = args.Option("-d");
  if (!folder) throw ToolError("usage: stgtool extract FILE -d DIR [--password P] [NAME...]", 2);
  const std::string path = args.Positional()[0];
  auto storage = OpenStorage(path, args, false);

  std::vector<const stg::TStgEntry*> chosen;
  if (args.Positional().size() == 1) {
    for (const auto& e : storage->Entries())
      if (!e.Deleted()) chosen.push_back(&e);
  } else {
    for (size_t i = 1; i < args.Positional().size(); ++i) {
      const std::string& name = args.Positional()[i];
      const stg::TStgEntry* found = nullptr;
      for (const auto& e : storage->Entries())
        if (!e.Deleted() && SameText(e.Name(), name)) {
          found = &e;
          break;
        }
      if (found == nullptr) throw ToolError(path + ": no stored file named " + name);
      chosen.push_back(found);
    }
  }

  MakeFolder(*folder);
  int failed = 0;
  std::set<std::string> written;
  for (const stg::TStgEntry* e : chosen) {
    const std::string name = e->Name();
    if (!SafeOutputName(name)) {
      std::fprintf(stderr, "stgtool: %s: unsafe name, not extracted\n", Printable(name).c_str());
      ++failed;
      continue;
    }
    if (!written.insert(name).second) continue;
    try {
      AtomicOutputFile out(HostPath((fs::path(*folder) / name).string()));
      {
        TFileStream file(out.TempPath(), os::FileMode::CreateAlways);
        storage->ExtractTo(*e, file);
      }
      // The temporary file was made private; the result gets ordinary permissions.
      fs::permissions(out.TempPath(), fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::others_read);
      out.Commit();
      std::printf("%s\n", Printable(name).c_str());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "stgtool: cannot extract %s: %s\n", Printable(name).c_str(),
                   Printable(error.what()).c_str());
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}

const RegisterCommand extract{
    {"extract", "extract FILE -d DIR [--password P] [NAME...]", "extract stored files",
     "Writes the stored files (all that are not deleted, or the NAMEs given, found without\n"
     "regard to case) into the host folder DIR, created when missing. A file appears under\n"
     "its name only when it was unpacked completely; a failed one is reported on stderr and\n"
     "the others are still extracted (exit code 1). Names with folder parts are refused.",
     RunExtract}};

}  // namespace

}  // namespace kx::tools

// kxtool extract and kxtool test: unpack or verify a setup's files without running the setup,
// through the setup's own archive reader and body decoding.
#include <cstdio>
#include <filesystem>
#include <set>

#include "archive/ArchiveError.h"
#include "archive/BodyQueue.h"
#include "archive/ExtractionLoop.h"
#include "base/KxError.h"
#include "base/Text.h"
#include "common/Cli.h"
#include "common/Password.h"
#include "common/SetupModule.h"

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
  if (!module.Archive().CheckPassword(*password)) throw ToolError("wrong password");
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
  const int count = module.Header().FileCount();
  std::printf("%d files, %d ok, %d failed\n", count, count - failures, failures);
  return failures == 0 ? 0 : 1;
}

int RunExtract(const std::vector<std::string>& argv) {
  const Args args(argv, {"-d", "--password", "--password-file"}, {});
  args.ExpectPositional(1, 1, "kxtool extract MODULE -d DIR [--password P]");
  const auto dir = args.Option("-d");
  if (!dir) throw ToolError("usage: kxtool extract MODULE -d DIR [--password P]", 2);
  const SetupModule module(args.Positional()[0]);
  const std::string password = CheckedPassword(module, args);
  std::set<int32_t> made;  // folder indices whose folder exists
  const int failures =
      ForEachFile(module, password, [&](int i, const TFileInfo& info, TBodyQueue& bodies) {
        if (!IsPlainFileName(info.FileName)) {
          throw Exception("not a plain file name: refused so that nothing is written outside " +
                          *dir);
        }
        module.Archive().CheckBodyPlace(i);
        std::filesystem::path folder(*dir);
        if (info.FolderIndex != -1) folder /= std::to_string(info.FolderIndex);
        if (made.count(info.FolderIndex) == 0) {
          std::filesystem::create_directories(folder);
          made.insert(info.FolderIndex);
        }
        AtomicOutputFile out((folder / info.FileName).string());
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
    "its data, and the files after it are still tested. Exit code 1 when a file fails.\n"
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
    "during setup into DIR itself. Each file appears under its name only once it is complete;\n"
    "a file that fails is reported and the files after it are still extracted. Exit code 1 when\n"
    "a file fails.\n"
    "\n"
    "A setup protected by a password needs one: --password P, --password-file FILE (its first\n"
    "line), else KX_PASSWORD, else it is asked for on the terminal without echo. A wrong\n"
    "password is reported before anything is written.",
    RunExtract,
}};

}  // namespace

}  // namespace kx::tools

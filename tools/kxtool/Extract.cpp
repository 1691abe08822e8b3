// kxtool extract and kxtool test: unpack or verify a setup's files without running the setup.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "archive/ExtractionLoop.h"
#include "base/KxError.h"
#include "base/Text.h"
#include "common/Cli.h"
#include "common/SetupModule.h"
#include "streams/Unpack.h"
#include "streams/qvStream.h"

namespace kx::tools {

namespace {

// Counts what is written to it and keeps nothing.
class CountingSink : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    written_ += count;
    return count;
  }
  int64_t Seek(int64_t, int) override { return written_; }
  int64_t Written() const { return written_; }

 private:
  int64_t written_ = 0;
};

// The password to use: checked against the archive before anything is unpacked.
std::string CheckedPassword(const SetupModule& module, const Args& args) {
  const TKXHeaderSL& header = module.Header();
  const std::string password = args.Option("--password").value_or("");
  if (!header.HasOption(Option::PasswordProtected)) return "";
  if (password.empty()) throw ToolError("the setup is protected by a password: give --password");
  const std::string block(reinterpret_cast<const char*>(header.CheckBlock.data()),
                          static_cast<size_t>(header.CheckLength));
  if (!CheckPasswordBlock(block, password)) throw ToolError("wrong password");
  return password;
}

// Runs fn on each file's body, in archive order. fn receives the body as a stream of its own.
// Returns the number of files that failed; each failure is reported on stderr.
int ForEachBody(SetupModule& module,
                const std::function<void(int, const TFileInfo&, TStream&)>& fn) {
  const TKXHeaderSL& header = module.Header();
  TStream& archive = module.Archive();
  int failures = 0;
  ProgressBar progress(static_cast<uint64_t>(header.FileCount()));
  for (int i = 0; i < header.FileCount(); ++i) {
    const TFileInfo& info = header.File(i);
    progress.Update(static_cast<uint64_t>(i), info.FileName);
    try {
      if (static_cast<int64_t>(info.StoredSize) > archive.Size() - archive.Position()) {
        // The bodies are read strictly in order: nothing after a cut body can be reached.
        throw ToolError("the archive ends inside this file's data");
      }
      TMemoryStream body;
      body.LoadFrom(archive, info.StoredSize);
      fn(i, info, body);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kxtool: %s: %s\n", info.FileName.c_str(), e.what());
      ++failures;
      if (archive.Position() + static_cast<int64_t>(info.StoredSize) > archive.Size()) {
        failures += header.FileCount() - i - 1;
        break;
      }
    }
  }
  return failures;
}

int RunTest(const std::vector<std::string>& argv) {
  const Args args(argv, {"--password"}, {});
  args.ExpectPositional(1, 1, "kxtool test MODULE [--password P]");
  SetupModule module(args.Positional()[0]);
  const std::string password = CheckedPassword(module, args);
  const int failures = ForEachBody(module, [&](int, const TFileInfo& info, TStream& body) {
    CountingSink sink;
    UnpackStream(body, sink, password, info);
    if (sink.Written() != info.FileSize) {
      throw Exception(Format("%lld bytes unpacked, %u expected",
                             static_cast<long long>(sink.Written()), info.FileSize));
    }
  });
  const int count = module.Header().FileCount();
  std::printf("%d files, %d ok, %d failed\n", count, count - failures, failures);
  return failures == 0 ? 0 : 1;
}

int RunExtract(const std::vector<std::string>& argv) {
  const Args args(argv, {"-d", "--password"}, {});
  args.ExpectPositional(1, 1, "kxtool extract MODULE -d DIR [--password P]");
  const auto dir = args.Option("-d");
  if (!dir) throw ToolError("usage: kxtool extract MODULE -d DIR [--password P]", 2);
  SetupModule module(args.Positional()[0]);
  const std::string password = CheckedPassword(module, args);
  const int failures = ForEachBody(module, [&](int, const TFileInfo& info, TStream& body) {
    if (!IsPlainFileName(info.FileName)) {
      throw Exception("not a plain file name: refused so that nothing is written outside " + *dir);
    }
    std::filesystem::path folder(*dir);
    if (info.FolderIndex != -1) folder /= std::to_string(info.FolderIndex);
    std::filesystem::create_directories(folder);
    AtomicOutputFile out((folder / info.FileName).string());
    {
      TFileStream file(out.TempPath(), os::FileMode::CreateAlways);
      UnpackStream(body, file, password, info);
    }
    out.Commit();
  });
  return failures == 0 ? 0 : 1;
}

const RegisterCommand testCommand{{
    "test",
    "test MODULE [--password P]",
    "unpack every file of a setup in memory and check it",
    "Unpacks every file of the setup stored in MODULE without writing anything and checks that\n"
    "it has its recorded size. A setup protected by a password needs --password; a wrong\n"
    "password is reported before anything is unpacked. Exit code 1 when a file fails.",
    RunTest,
}};

const RegisterCommand extractCommand{{
    "extract",
    "extract MODULE -d DIR [--password P]",
    "unpack the files of a setup into DIR without running it",
    "Unpacks every file of the setup stored in MODULE into DIR: files that the setup puts into\n"
    "its numbered target folders go into DIR/<folder number>/, the files for the folder chosen\n"
    "during setup into DIR itself. Each file appears under its name only once it is complete.\n"
    "A setup protected by a password needs --password; a wrong password is reported before\n"
    "anything is written. Exit code 1 when a file fails.",
    RunExtract,
}};

}  // namespace

}  // namespace kx::tools

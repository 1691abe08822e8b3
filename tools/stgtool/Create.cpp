// stgtool create: builds a storage file from host files.
#include <chrono>
#include <filesystem>

#include "StgCommon.h"
#include "common/Cli.h"
#include "common/Password.h"
#include "streams/FileStream.h"
#include "streams/qvFileStgWriter.h"

namespace kx::tools {

namespace {

namespace fs = std::filesystem;

// 100-nanosecond intervals since 1601-01-01 (a Windows FILETIME) of a file's last write.
uint64_t FileTimeOf(const fs::path& path) {
  const auto written = fs::last_write_time(path);
  const auto system = std::chrono::file_clock::to_sys(written);
  const auto since1970 =
      std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
  constexpr uint64_t k1601To1970 = 116444736000000000ull;
  return since1970 < 0 ? 0 : k1601To1970 + static_cast<uint64_t>(since1970 / 100);
}

std::string ReadWholeFile(const std::string& path) {
  TFileStream in(HostPath(path), os::FileMode::OpenRead);
  std::string bytes(static_cast<size_t>(in.Size()), '\0');
  in.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

int RunCreate(const std::vector<std::string>& argv) {
  const Args args(
      argv, {"--password", "--password-file", "--version", "--banner", "--extra"},
      {"--protect", "--encrypt", "--no-pack", "--scramble", "--auto-compact", "--force"});
  args.ExpectPositional(1, 100000, "stgtool create FILE [OPTIONS] [INPUT...]");
  const std::string output = args.Positional()[0];
  const std::vector<std::string> inputs(args.Positional().begin() + 1, args.Positional().end());

  TStgWriteOptions options;
  const std::string version = args.Option("--version").value_or("1.1");
  if (version == "1.0")
    options.version = stg::kVersion10;
  else if (version == "1.1")
    options.version = stg::kVersion11;
  else
    throw ToolError("--version must be 1.0 or 1.1", 2);
  options.flags = args.Flag("--no-pack") ? 0 : stg::kPacked;
  if (args.Flag("--scramble")) options.flags |= stg::kScrambled;
  if (args.Flag("--auto-compact")) options.flags |= stg::kAutoCompact;
  if (args.Flag("--protect")) options.flags |= stg::kProtected;
  if (args.Flag("--encrypt")) options.flags |= stg::kEncrypted;
  std::optional<std::string> password = GivenPassword(args);
  if (password && !password->empty() && !args.Flag("--protect") && !args.Flag("--encrypt"))
    options.flags |= stg::kProtected | stg::kEncrypted;
  // Asked for without one: KX_PASSWORD or the terminal.
  if ((options.flags & (stg::kProtected | stg::kEncrypted)) && !password)
    password = AskPassword(/*confirm=*/true);
  options.password = password.value_or("");
  if ((options.flags & (stg::kProtected | stg::kEncrypted)) && options.password.empty())
    throw ToolError("--protect and --encrypt need --password", 2);
  if (options.password.size() > stg::kPasswordLength)
    std::fprintf(stderr, "stgtool: note: only the first %zu characters of the password count\n",
                 stg::kPasswordLength);
  options.banner = args.Option("--banner").value_or("");
  if (const auto extra = args.Option("--extra")) {
    if (options.version != stg::kVersion11) throw ToolError("--extra needs --version 1.1", 2);
    options.extra = ReadWholeFile(*extra);
  }

  for (const std::string& input : inputs) {
    if (!fs::is_regular_file(input)) throw ToolError(input + ": not a file");
  }
  if (fs::exists(output) && !args.Flag("--force"))
    throw ToolError(output + ": exists (--force replaces it)");

  AtomicOutputFile file(HostPath(output));
  {
    TFileStream out(file.TempPath(), os::FileMode::CreateAlways);
    TqvFileStgWriter writer(out, options);
    for (const std::string& input : inputs) {
      TFileStream content(HostPath(input), os::FileMode::OpenRead);
      TStgFileInfo info;
      info.writeTime = info.creationTime = info.accessTime = FileTimeOf(input);
      const std::string name = fs::path(input).filename().string();
      const int32_t id = writer.Add(name, content, info);
      std::printf("%4d  %s\n", id, name.c_str());
    }
    writer.Finish();
  }
  fs::permissions(file.TempPath(), fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read);
  file.Commit();
  std::printf("created %s: %zu file(s), version %s, flags %s\n", output.c_str(), inputs.size(),
              VersionText(options.version).c_str(), FlagNames(options.flags).c_str());
  return 0;
}

const RegisterCommand create{
    {"create", "create FILE [OPTIONS] [INPUT...]", "create a storage file from files",
     "Creates the storage FILE holding each INPUT file under its file name (at most 64\n"
     "characters; names must differ without regard to case). Identifiers are numbered from 1\n"
     "in the order given; every entry carries the file attribute 0x0200.\n"
     "\n"
     "  --version 1.0|1.1  storage version (default 1.1)\n"
     "  --password P       password; alone it sets --protect and --encrypt (16 characters\n"
     "                     take part)\n"
     "  --password-file FILE  the same with the password on the first line of FILE, out of\n"
     "                     sight of other users\n"
     "  --protect          the password is checked when the storage is opened\n"
     "  --encrypt          stored files are encrypted with Blowfish under the password\n"
     "                     (--protect or --encrypt without a password take KX_PASSWORD, else\n"
     "                     ask for it twice on the terminal)\n"
     "  --no-pack          store without compression (default: packed)\n"
     "  --scramble         stored files pass the XOR scrambler\n"
     "  --auto-compact     readers compact the storage when they open it\n"
     "  --banner TEXT      the header's text for human readers (at most 149 characters)\n"
     "  --extra FILE       extra header bytes (version 1.1)\n"
     "  --force            replace FILE when it exists\n"
     "\n"
     "FILE appears only when complete.",
     RunCreate}};

}  // namespace

}  // namespace kx::tools

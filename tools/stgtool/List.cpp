// stgtool list and stgtool test: the header and directory of a storage; extraction of every
// stored file into nothing, reporting each one.
#include <cstdio>

#include "StgCommon.h"
#include "base/Stream.h"
#include "common/Cli.h"

namespace kx::tools {

namespace {

// Counts and discards what is written to it.
class NullStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    size_ += count;
    return count;
  }
  int64_t Seek(int64_t, int) override { return size_; }
  int64_t Written() const { return size_; }

 private:
  int64_t size_ = 0;
};

int RunList(const std::vector<std::string>& argv) {
  const Args args(argv, kPasswordOptions, {});
  args.ExpectPositional(1, 1, "stgtool list FILE [--password P]");
  const std::string path = args.Positional()[0];
  auto storage = OpenStorage(path, args, false);
  size_t deleted = 0;
  for (const auto& e : storage->Entries())
    deleted += e.Deleted() ? 1 : 0;
  std::printf("storage: %s\nversion: %s\nflags:   %s\nentries: %zu (%zu deleted)\n",
              Printable(path).c_str(), VersionText(storage->Version()).c_str(),
              FlagNames(storage->Flags()).c_str(), storage->Entries().size(), deleted);
  std::printf("%6s %11s %11s %6s  %s\n", "ID", "SIZE", "STORED", "ATTR", "NAME");
  for (const auto& e : storage->Entries()) {
    std::printf("%6d %11u %11d %6.4X  %s%s\n", e.Id(), e.Info(), e.StoredSize(), e.Attributes(),
                Printable(e.Name()).c_str(), e.Deleted() ? " (deleted)" : "");
  }
  return 0;
}

int RunTest(const std::vector<std::string>& argv) {
  const Args args(argv, kPasswordOptions, {});
  args.ExpectPositional(1, 1, "stgtool test FILE [--password P]");
  const std::string path = args.Positional()[0];
  auto storage = OpenStorage(path, args, false);
  int failed = 0, tested = 0;
  for (const auto& e : storage->Entries()) {
    if (e.Deleted()) continue;
    ++tested;
    NullStream sink;
    try {
      storage->ExtractTo(e, sink);
      std::printf("ok      %s (%lld bytes)\n", Printable(e.Name()).c_str(),
                  static_cast<long long>(sink.Written()));
    } catch (const std::exception& error) {
      ++failed;
      std::printf("FAILED  %s: %s\n", Printable(e.Name()).c_str(), Printable(error.what()).c_str());
    }
  }
  std::printf("%d passed, %d failed\n", tested - failed, failed);
  if (failed > 0) throw ToolError(path + ": " + std::to_string(failed) + " damaged file(s)");
  return 0;
}

const RegisterCommand list{
    {"list", "list FILE [--password P]", "list the stored files of a storage",
     "Prints the storage's version and flags, then one line per directory entry: identifier,\n"
     "content size, stored size (without the pipeline header), attributes (hexadecimal; 0080\n"
     "marks a deleted entry) and name; control characters in names show as \\xNN.\n"
     "A password-protected storage needs its password: --password P, --password-file FILE (its\n"
     "first line), else KX_PASSWORD, else it is asked for on the terminal without echo.\n"
     "The storage is only read, never compacted.",
     RunList}};

const RegisterCommand test{
    {"test", "test FILE [--password P]", "check that every stored file unpacks",
     "Unpacks every stored file that is not deleted, writing nothing, and reports each one.\n"
     "Exit code 1 when any fails (damaged data or a wrong password on an encrypted storage).",
     RunTest}};

}  // namespace

}  // namespace kx::tools

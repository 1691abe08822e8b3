// stgtool delete and stgtool compact: the commands that rewrite a storage (always through a
// temporary file that replaces it whole).
#include <cstdio>
#include <filesystem>

#include "StgCommon.h"
#include "base/Text.h"
#include "common/Cli.h"

namespace kx::tools {

namespace {

int RunDelete(const std::vector<std::string>& argv) {
  const Args args(argv, kPasswordOptions, {});
  args.ExpectPositional(2, 100000, "stgtool delete FILE NAME... [--password P]");
  const std::string path = args.Positional()[0];
  auto storage = OpenStorage(path, args, true);
  std::vector<int32_t> ids;
  for (size_t i = 1; i < args.Positional().size(); ++i) {
    const std::string& name = args.Positional()[i];
    bool found = false;
    for (const auto& e : storage->Entries()) {
      if (e.Deleted() || !SameText(e.Name(), name)) continue;
      ids.push_back(e.Id());
      found = true;
    }
    if (!found) throw ToolError(path + ": no stored file named " + name);
  }
  storage->MarkDeleted(ids);
  std::printf("marked %zu entr%s deleted (the data stays until 'stgtool compact')\n", ids.size(),
              ids.size() == 1 ? "y" : "ies");
  return 0;
}

int RunCompact(const std::vector<std::string>& argv) {
  const Args args(argv, kPasswordOptions, {});
  args.ExpectPositional(1, 1, "stgtool compact FILE [--password P]");
  const std::string path = args.Positional()[0];
  const auto before = std::filesystem::file_size(path);
  auto storage = OpenStorage(path, args, true);
  // An auto-compacting storage may already have been compacted by opening it.
  const bool changed = storage->Compact() || storage->Compacted();
  storage->Close();
  const auto after = std::filesystem::file_size(path);
  if (changed)
    std::printf("compacted %s: %ju -> %ju bytes\n", path.c_str(), static_cast<uintmax_t>(before),
                static_cast<uintmax_t>(after));
  else
    std::printf("%s: nothing to compact\n", path.c_str());
  return 0;
}

const RegisterCommand del{
    {"delete", "delete FILE NAME... [--password P]", "mark stored files deleted",
     "Marks the stored files NAME (found without regard to case) deleted: they disappear from\n"
     "listings and extraction, their data stays until the storage is compacted. The storage\n"
     "is rewritten through a temporary file that replaces it only when complete.",
     RunDelete}};

const RegisterCommand compact{
    {"compact", "compact FILE [--password P]", "drop deleted entries and their data",
     "Removes the deleted entries and their data, moving the remaining stored files\n"
     "together. The storage is rewritten through a temporary file in its folder that\n"
     "replaces it only when complete; on any error the storage stays as it was.",
     RunCompact}};

}  // namespace

}  // namespace kx::tools

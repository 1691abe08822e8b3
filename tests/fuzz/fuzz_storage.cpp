// Fuzz target for the storage reader: opening (header, directory, password check, compaction),
// searching and extracting every stored file of an arbitrary file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/Stream.h"
#include "streams/qvFileStg.h"

namespace {

// Discards what is written to it.
class NullStream : public kx::TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override { return count; }
  int64_t Seek(int64_t, int) override { return 0; }
};

// One folder for all runs (libFuzzer ends without running exit handlers, so nothing would
// remove a folder per process); compaction writes its temporary files there too.
const std::filesystem::path& WorkFolder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / "kx-fuzz-storage";
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = (WorkFolder() / "input.stg").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  kx::TqvFileStg storage;
  try {
    // The password of the seeds; other inputs fail the check or decrypt to garbage.
    if (storage.Open(path, "fuzz") == kx::StgResult::Ok) {
      kx::TStgSearchPattern pattern{"b.txt", 0xFFFF, 0};
      storage.Find(0, &pattern);
      for (const auto& entry : storage.Entries()) {
        if (entry.Deleted()) continue;
        NullStream sink;
        try {
          storage.ExtractTo(entry, sink);
        } catch (const std::exception&) {
          // Damaged stored files raise; that is the expected outcome.
        }
      }
    }
  } catch (const std::exception&) {
    // A storage that cannot be compacted or reopened raises as well.
  }
  storage.Close();
  return 0;
}

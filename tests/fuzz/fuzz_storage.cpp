// Fuzz target for the storage reader: opening (header, directory, password check, compaction),
// searching and extracting every stored file of an arbitrary file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzPrefix.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A Windows path in a prefix of its own: the storage reader, like the setup, takes no host
  // paths (a host path would be refused before any byte is read). Compaction writes its
  // temporary files beside it.
  const std::string path = kx::fuzz::PutInput("C:\\input.stg", data, size);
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

// The known-bad archives and storage files of tests/data/bad (made by make-bad.py there) are
// rejected: the reader raises, or the damaged body or stored file fails; none is taken as good.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/ArchiveReader.h"
#include "archive/kxHeader.h"
#include "base/Stream.h"
#include "streams/Unpack.h"
#include "streams/qvFileStg.h"
#include "support/TestSupport.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> BadFiles(const std::string& kind) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(KX_TEST_DATA_DIR) / "bad" / kind))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Discards what is written to it.
class NullStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override { return count; }
  int64_t Seek(int64_t, int) override { return 0; }
};

TEST(KnownBad, ArchivesAreRejected) {
  const std::vector<fs::path> files = BadFiles("archive");
  ASSERT_GE(files.size(), 5u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    TMemoryStream stream(test::ReadHostFile(file.string()));
    TKXHeaderSL header;
    bool rejected = false;
    try {
      const TArchiveReader archive(stream, header);
      for (int i = 0; i < archive.FileCount(); ++i) {
        archive.CheckBodyPlace(i);
        NullStream sink;
        CopyStream(*archive.OpenBody(i, ""), sink);
      }
    } catch (const std::exception&) {
      rejected = true;
    }
    EXPECT_TRUE(rejected);
  }
}

class KnownBadStorages : public test::PrefixTest {};

TEST_F(KnownBadStorages, AreRejected) {
  UseHostPaths();
  const std::vector<fs::path> files = BadFiles("storage");
  ASSERT_GE(files.size(), 5u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string copy = dir_ / file.filename().string();
    fs::copy_file(file, copy);
    TqvFileStg storage;
    bool rejected = false;
    try {
      rejected = storage.Open(copy, "fuzz", /*readOnly=*/true) != StgResult::Ok;
      for (const auto& entry : storage.Entries()) {
        NullStream sink;
        storage.ExtractTo(entry, sink);
      }
    } catch (const std::exception&) {
      rejected = true;
    }
    EXPECT_TRUE(rejected);
  }
}

}  // namespace
}  // namespace kx

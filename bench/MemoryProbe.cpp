// Peak memory of extraction: prepares a storage file and an archive-like file of packed,
// encrypted bodies from the corpus, then extracts either in a process of its own and prints the
// peak resident size next to the total and the largest single file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Corpus.h"
#include "platform/posix/Prefix.h"
#include "streams/FileStream.h"
#include "streams/Unpack.h"
#include "streams/ZLibStreams.h"
#include "streams/qvFileStg.h"
#include "streams/qvFileStgWriter.h"
#include "streams/qvStream.h"

namespace kx::bench {

namespace {

namespace fs = std::filesystem;

// The peak resident set size of this process in KiB (VmHWM).
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int Prepare(const fs::path& dir) {
  fs::create_directories(dir);
  const auto corpus = BuildCorpus();
  size_t largest = 0;
  {
    TFileStream out((dir / "corpus.stg").string(), os::FileMode::CreateAlways);
    TStgWriteOptions options;
    options.flags = stg::kProtected | stg::kEncrypted | stg::kPacked | stg::kScrambled;
    options.password = kBenchPassword;
    TqvFileStgWriter writer(out, options);
    for (size_t i = 0; i < corpus.size(); ++i) {
      TMemoryStream content(corpus[i].bytes);
      writer.Add(std::to_string(i) + ".bin", content);
      largest = std::max(largest, corpus[i].bytes.size());
    }
    writer.Finish();
  }
  TFileStream archive((dir / "archive.bin").string(), os::FileMode::CreateAlways);
  std::ofstream index(dir / "archive.idx");
  for (const auto& file : corpus) {
    TMemoryStream packed;
    {
      TCompressionStream z(TCompressionLevel::Default, packed);
      z.WriteString(file.bytes);
    }
    packed.SetPosition(0);
    const int64_t offset = archive.Position();
    const TEncryptedBody body = EncryptBody(packed, archive, kBenchPassword);
    index << offset << ' ' << body.encryptedLength << '\n';
  }
  std::printf("files %zu total_bytes %llu largest_file %zu\n", corpus.size(),
              static_cast<unsigned long long>(TotalBytes(corpus)), largest);
  return 0;
}

int ExtractStorage(const fs::path& dir, const fs::path& out) {
  fs::create_directories(out);
  TqvFileStg storage;
  if (storage.Open((dir / "corpus.stg").string(), kBenchPassword, true) != StgResult::Ok) return 1;
  for (const auto& entry : storage.Entries())
    storage.ExtractToFile(entry, (out / std::to_string(entry.Id())).string());
  std::printf("storage_peak_kib %ld\n", PeakKiB());
  return 0;
}

int UnpackArchive(const fs::path& dir, const fs::path& out) {
  fs::create_directories(out);
  TFileStream archive((dir / "archive.bin").string(), os::FileMode::OpenRead);
  std::ifstream index(dir / "archive.idx");
  int64_t offset = 0;
  uint32_t length = 0;
  for (int i = 0; index >> offset >> length; ++i) {
    archive.SetPosition(offset);
    TFileStream file((out / std::to_string(i)).string(), os::FileMode::CreateAlways);
    UnpackStream(archive, file, kBenchPassword, TBodyFormat{true, length});
  }
  std::printf("archive_peak_kib %ld\n", PeakKiB());
  return 0;
}

}  // namespace

}  // namespace kx::bench

int main(int argc, char** argv) {
  using namespace kx::bench;
  kx::os::posix::AcceptHostPaths(true);  // the corpus and the outputs are host files
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "prepare" && argc == 3) return Prepare(argv[2]);
    if (mode == "storage" && argc == 4) return ExtractStorage(argv[2], argv[3]);
    if (mode == "archive" && argc == 4) return UnpackArchive(argv[2], argv[3]);
    if (mode == "idle") {
      std::printf("idle_peak_kib %ld\n", PeakKiB());
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_memory: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: bench_memory prepare DIR | storage DIR OUT | archive DIR OUT | idle\n"
               "Measures the peak memory of extracting a storage file or an archive's bodies.\n");
  return mode == "--help" ? 0 : 2;
}

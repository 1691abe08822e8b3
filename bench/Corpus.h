// The benchmark corpus: a deterministic mix of text and binary files found on the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::bench {

struct CorpusFile {
  std::string path;
  std::string bytes;
};

// At least minBytes of files from /usr/share, /usr/lib and /usr/bin (taken in turn, each folder
// in sorted order, files of 4 KiB to 16 MiB). KX_BENCH_CORPUS_MB overrides the size in MiB.
std::vector<CorpusFile> BuildCorpus(uint64_t minBytes = 100ull << 20);
uint64_t TotalBytes(const std::vector<CorpusFile>& corpus);

// The password every benchmark encrypts under.
inline const std::string kBenchPassword = "bench-password";

}  // namespace kx::bench

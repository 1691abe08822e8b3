// Building the benchmark corpus from files on the machine.
#include "Corpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kx::bench {

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Candidates(const fs::path& root, uint64_t enough) {
  std::vector<std::pair<fs::path, uint64_t>> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec),
       end;
       it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code fileError;
    if (!it->is_regular_file(fileError) || it->is_symlink(fileError)) continue;
    const uint64_t size = it->file_size(fileError);
    if (fileError || size < 4096 || size > (16u << 20)) continue;
    found.emplace_back(it->path(), size);
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> out;
  uint64_t total = 0;
  for (const auto& [path, size] : found) {
    if (total >= enough) break;
    out.push_back(path);
    total += size;
  }
  return out;
}

}  // namespace

std::vector<CorpusFile> BuildCorpus(uint64_t minBytes) {
  if (const char* mb = std::getenv("KX_BENCH_CORPUS_MB"))
    minBytes = std::strtoull(mb, nullptr, 10) << 20;
  const fs::path roots[] = {"/usr/share", "/usr/lib", "/usr/bin"};
  std::vector<std::vector<fs::path>> lists;
  for (const auto& root : roots)
    lists.push_back(Candidates(root, minBytes));
  std::vector<CorpusFile> corpus;
  uint64_t total = 0;
  for (size_t i = 0; total < minBytes; ++i) {
    bool any = false;
    for (const auto& list : lists) {
      if (i >= list.size() || total >= minBytes) continue;
      any = true;
      std::ifstream in(list[i], std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      if (!in) continue;
      corpus.push_back({list[i].string(), bytes.str()});
      total += corpus.back().bytes.size();
    }
    if (!any) break;
  }
  return corpus;
}

uint64_t TotalBytes(const std::vector<CorpusFile>& corpus) {
  uint64_t total = 0;
  for (const auto& f : corpus)
    total += f.bytes.size();
  return total;
}

}  // namespace kx::bench

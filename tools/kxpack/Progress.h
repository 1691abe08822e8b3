// The progress line of kxpack on a terminal and its closing summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::tools {

// "  1,234/5,189 files  103.2/215.0 MB  41.3 MB/s  0:03 left" on stderr, redrawn at most ten
// times a second, only when enabled and stderr is a terminal; cleared when destroyed.
class PackProgress {
 public:
  PackProgress(size_t files, uint64_t bytes, bool enabled);
  ~PackProgress();
  PackProgress(const PackProgress&) = delete;
  PackProgress& operator=(const PackProgress&) = delete;

  void Update(size_t files, uint64_t bytes);
  // Seconds since construction.
  double Elapsed() const;

 private:
  using Clock = std::chrono::steady_clock;
  size_t files_;
  uint64_t bytes_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_{};
};

// "OUTPUT: 5189 files, 215.0 MB packed into 71.0 MB (33.0%), setup 71.6 MB, in 6.3 s": the
// ratio is that of the archive to the files, without the stub, which would swamp small setups.
std::string PackSummary(const std::string& output, size_t files, uint64_t bytes,
                        uint64_t archiveSize, uint64_t setupSize, double seconds);

}  // namespace kx::tools

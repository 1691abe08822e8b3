// The progress line of kxpack and its summary.
#include "kxpack/Progress.h"

#include <cstdio>

#include "base/Text.h"
#include "platform/Terminal.h"

namespace kx::tools {

namespace {

// A number with one decimal, by the C library: Format takes no floating point.
std::string OneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Megabytes(uint64_t bytes) {
  return OneDecimal(static_cast<double>(bytes) / 1e6) + " MB";
}

}  // namespace

// Drawing is on only when the caller asks for it and stderr is a terminal, so output sent to a
// file or pipe never gets the escape codes.
PackProgress::PackProgress(size_t files, uint64_t bytes, bool enabled)
    : files_(files), bytes_(bytes), enabled_(enabled && os::StderrIsTerminal()) {}

PackProgress::~PackProgress() {
  // "\r\033[K" goes back to the start of the line and erases it, so the last drawn line does not
  // stay above whatever is printed next.
  if (shown_) std::fputs("\r\033[K", stderr);
}

double PackProgress::Elapsed() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

void PackProgress::Update(size_t files, uint64_t bytes) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // Redraws come at most every 100 ms, but the first call always draws and so does one that
  // reaches the total file count, so the finished count is always shown.
  if (shown_ && files < files_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  const double seconds = Elapsed();
  const double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
  std::string left = "";
  if (rate > 0 && bytes > 0) {
    // The time left is the bytes still to go at the average rate so far: 215.0 MB total with 103.2
    // MB done at 41.3 MB/s gives 111.8 / 41.3, about 2.7 s, shown as "0:02 left".
    const auto remaining = static_cast<uint64_t>(static_cast<double>(bytes_ - bytes) / rate);
    left = Format("  %llu:%02llu left", static_cast<unsigned long long>(remaining / 60),
                  static_cast<unsigned long long>(remaining % 60));
  }
  std::fprintf(stderr, "\r\033[K  %zu/%zu files  %.1f/%.1f MB  %.1f MB/s%s", files, files_,
               static_cast<double>(bytes) / 1e6, static_cast<double>(bytes_) / 1e6, rate / 1e6,
               left.c_str());
  std::fflush(stderr);
  shown_ = true;
}

std::string PackSummary(const std::string& output, size_t files, uint64_t bytes,
                        uint64_t archiveSize, uint64_t setupSize, double seconds) {
  // A project of no bytes reports 100% rather than dividing by zero.
  const double ratio = bytes == 0 ? 100.0 : 100.0 * static_cast<double>(archiveSize) / bytes;
  return Format("%s: %zu files, %s packed into %s (%s%%), setup %s, in %s s", output.c_str(), files,
                Megabytes(bytes).c_str(), Megabytes(archiveSize).c_str(), OneDecimal(ratio).c_str(),
                Megabytes(setupSize).c_str(), OneDecimal(seconds).c_str());
}

}  // namespace kx::tools

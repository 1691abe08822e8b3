// Parallel encoding of the bodies: worker threads read and compress files (whole with
// libdeflate, large ones in pieces with zlib), the calling thread adds them in order. Every body
// is one zlib stream, as every reader of the archive expects.
#include "kxpack/Packer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "base/Text.h"
#include "common/Cli.h"

namespace kx::tools {

namespace {

constexpr uint64_t kWindow = 32768;  // what deflate may refer back to

std::string Where(const Project& project, const ProjectFile& file) {
  return file.line > 0 ? Format("%s:%d: ", project.path.c_str(), file.line) : project.path + ": ";
}

[[noreturn]] void Fail(const Project& project, const ProjectFile& file, const std::string& what) {
  throw ToolError(Where(project, file) + file.source + " " + what);
}

// A source file opened for reading and checked against the stamp of the scan (size, times,
// identity) when opened and by Check.
class SourceFile {
 public:
  SourceFile(const Project& project, const ProjectFile& file)
      : project_(project), file_(file), host_(Open(project, file)) {
    Check();
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Reads exactly count bytes at offset; a file that ends earlier changed.
  void ReadAt(uint64_t offset, char* buffer, size_t count) {
    std::string why;
    const std::optional<size_t> got = host_.ReadAt(offset, buffer, count, why);
    if (!got) Fail(project_, file_, "cannot be read: " + why);
    if (*got < count) Changed();
  }

  // The file must still be as the scan found it; one that grew has another size and time.
  void Check() {
    FileStamp now;
    if (!StampOfOpenFile(host_, now)) Fail(project_, file_, "cannot be read");
    if (!(now == file_.stamp)) Changed();
  }

 private:
  static os::HostFile Open(const Project& project, const ProjectFile& file) {
    std::string why;
    bool missing = false;
    std::optional<os::HostFile> host = os::HostFile::OpenForReading(file.source, why, missing);
    if (!host && missing) Fail(project, file, "vanished while being packed");
    if (!host) Fail(project, file, "cannot be read: " + why);
    return std::move(*host);
  }

  [[noreturn]] void Changed() { Fail(project_, file_, "changed while being packed"); }

  const Project& project_;
  const ProjectFile& file_;
  os::HostFile host_;
};

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, FreeCompressor>;

// One piece of work: a whole file, or a piece of a large one.
struct Unit {
  size_t file = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
  bool whole = true;
  bool last = true;  // the last piece of its file
};

struct Result {
  bool done = false;
  std::exception_ptr error;
  TArchiveWriter::EncodedBody body;  // a whole file's body
  std::string piece;                 // a piece: raw deflate data, or the bytes when stored
  uint32_t adler = 1;                // a piece: adler32 of its bytes
  uint64_t cost = 0;                 // what it counts in flight
};

// What a unit in flight may take: its bytes, the compressed bound and an encrypted copy.
uint64_t CostOf(const Unit& unit, bool password) {
  const uint64_t in = unit.length + (unit.whole ? 0 : kWindow);
  const uint64_t bound = unit.length + unit.length / 8 + 4096;
  return in + bound + (password && unit.whole ? bound : 0);
}

TArchiveWriter::EncodedBody EncodeWhole(const Project& project, const ProjectFile& file,
                                        libdeflate_compressor& compressor,
                                        const std::string& password) {
  std::string bytes(file.stamp.size, '\0');
  {
    SourceFile source(project, file);
    source.ReadAt(0, bytes.data(), bytes.size());
    source.Check();  // a file that grew meanwhile has another size
  }
  if (!file.pack) {
    return TArchiveWriter::EncodeBody(std::move(bytes), file.stamp.size, password, file.name);
  }
  std::string packed(libdeflate_zlib_compress_bound(&compressor, bytes.size()), '\0');
  const size_t n = libdeflate_zlib_compress(&compressor, bytes.data(), bytes.size(), packed.data(),
                                            packed.size());
  if (n == 0) throw ToolError(Where(project, file) + "cannot compress " + file.source);
  packed.resize(n);
  packed.shrink_to_fit();
  std::string().swap(bytes);
  return TArchiveWriter::EncodeBody(std::move(packed), file.stamp.size, password, file.name);
}

// A piece of a large file: raw deflate data primed with the window before it, ended by a sync
// flush (byte-aligned, not final) or, for the last piece, by the final block.
void EncodePiece(const Project& project, const ProjectFile& file, const Unit& unit,
                 Result& result) {
  const uint64_t window = std::min(unit.offset, kWindow);
  std::string bytes(window + unit.length, '\0');
  {
    SourceFile source(project, file);
    source.ReadAt(unit.offset - window, bytes.data(), bytes.size());
    source.Check();
  }
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
  result.adler = static_cast<uint32_t>(
      adler32_z(adler32_z(0, nullptr, 0), data + window, static_cast<size_t>(unit.length)));
  if (!file.pack) {
    result.piece = bytes.substr(window);
    return;
  }
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, deflateEnd);
  if (window > 0 && deflateSetDictionary(&z, data, static_cast<uInt>(window)) != Z_OK)
    throw ToolError("cannot compress " + file.source);
  result.piece.resize(deflateBound(&z, static_cast<uLong>(unit.length)) + 64);
  z.next_in = const_cast<Bytef*>(data + window);
  z.avail_in = static_cast<uInt>(unit.length);
  z.next_out = reinterpret_cast<Bytef*>(result.piece.data());
  z.avail_out = static_cast<uInt>(result.piece.size());
  const int status = deflate(&z, unit.last ? Z_FINISH : Z_SYNC_FLUSH);
  if (status != (unit.last ? Z_STREAM_END : Z_OK) || z.avail_in != 0 || z.avail_out == 0)
    throw ToolError(Where(project, file) + "cannot compress " + file.source);
  result.piece.resize(result.piece.size() - z.avail_out);
  result.piece.shrink_to_fit();
}

class Pipeline {
 public:
  Pipeline(const Project& project, const std::string& password, unsigned threads)
      : project_(project), password_(password) {
    for (size_t k = 0; k < project.files.size(); ++k) {
      const uint64_t size = project.files[k].stamp.size;
      if (size <= kWholeFileLimit) {
        units_.push_back({k, 0, size, true, true});
        continue;
      }
      for (uint64_t at = 0; at < size; at += kPieceSize)
        units_.push_back({k, at, std::min(kPieceSize, size - at), false, at + kPieceSize >= size});
    }
    results_.resize(units_.size());
    for (unsigned i = 0; i < threads; ++i)
      workers_.emplace_back([this] { Work(); });
  }
  ~Pipeline() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    space_.notify_all();
    for (std::thread& worker : workers_)
      worker.join();
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  const std::vector<Unit>& Units() const { return units_; }

  // The result of unit u once a worker has it; rethrows the worker's error. It counts in flight
  // until Release.
  Result Take(size_t u) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return results_[u].done; });
    Result& result = results_[u];
    if (result.error) std::rethrow_exception(result.error);
    Result taken;
    taken.body = std::move(result.body);
    taken.piece = std::move(result.piece);
    taken.adler = result.adler;
    return taken;
  }
  void Release(size_t u) {
    {
      std::lock_guard lock(mutex_);
      inFlight_ -= results_[u].cost;
      results_[u].cost = 0;
    }
    space_.notify_all();
  }

 private:
  void Work() {
    Compressor compressor(libdeflate_alloc_compressor(kDeflateLevel));
    const bool password = !password_.empty();
    for (;;) {
      size_t u = 0;
      uint64_t cost = 0;
      {
        std::unique_lock lock(mutex_);
        for (;;) {
          if (stop_ || next_ >= units_.size()) return;
          cost = CostOf(units_[next_], password);
          if (inFlight_ == 0 || inFlight_ + cost <= kInFlightBudget) break;
          space_.wait(lock);
        }
        u = next_++;
        inFlight_ += cost;
      }
      Result result;
      try {
        const Unit& unit = units_[u];
        const ProjectFile& file = project_.files[unit.file];
        if (!compressor) throw std::bad_alloc();
        if (unit.whole) {
          result.body = EncodeWhole(project_, file, *compressor, password_);
        } else {
          EncodePiece(project_, file, unit, result);
        }
      } catch (...) {
        result.error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        // From now on the unit takes only its output.
        const uint64_t kept =
            std::min<uint64_t>(cost, result.body.bytes.size() + result.piece.size());
        inFlight_ -= cost - kept;
        result.cost = kept;
        result.done = true;
        if (result.error) stop_ = true;
        results_[u] = std::move(result);
      }
      ready_.notify_all();
      space_.notify_all();
    }
  }

  const Project& project_;
  const std::string& password_;
  std::vector<Unit> units_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a result is done
  std::condition_variable space_;  // bytes in flight went down, or stop
  std::vector<Result> results_;
  size_t next_ = 0;
  uint64_t inFlight_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

void PackFiles(const Project& project, TArchiveWriter& writer, unsigned threads,
               const ProgressCallback& progress) {
  Pipeline pipeline(project, writer.Password(), threads == 0 ? 1 : threads);
  const std::vector<Unit>& units = pipeline.Units();
  uint64_t bytes = 0;
  uint32_t adler = 1;
  for (size_t u = 0; u < units.size(); ++u) {
    const Unit& unit = units[u];
    const ProjectFile& file = project.files[unit.file];
    if (unit.whole) {
      writer.AddEncodedFile(file.name, file.pack, file.folderIndex, pipeline.Take(u).body);
    } else {
      if (unit.offset == 0) {
        writer.BeginFile();
        if (file.pack) writer.AppendBody("\x78\x9C");  // zlib header: deflate, 32 KiB window
        adler = 1;
      }
      const Result piece = pipeline.Take(u);
      writer.AppendBody(piece.piece);
      adler = static_cast<uint32_t>(
          unit.offset == 0
              ? piece.adler
              : adler32_combine(adler, piece.adler, static_cast<z_off_t>(unit.length)));
      if (unit.last) {
        if (file.pack) {
          const char trailer[4] = {static_cast<char>(adler >> 24), static_cast<char>(adler >> 16),
                                   static_cast<char>(adler >> 8), static_cast<char>(adler)};
          writer.AppendBody(std::string_view(trailer, 4));
        }
        SourceFile(project, file).Check();  // it did not grow or change after its last piece
        writer.EndFile(file.name, file.pack, file.folderIndex, file.stamp.size);
      }
    }
    pipeline.Release(u);
    bytes += unit.length;
    if (progress && unit.last) progress(unit.file + 1, bytes);
  }
}

}  // namespace kx::tools

// Encoding the bodies of a project's files on every core: each file is read and compressed on a
// thread of its own while the bodies go to the archive writer in file order, with the bytes in
// flight bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kxpack/Project.h"

namespace kx {
class TArchiveWriter;
}

namespace kx::tools {

// The libdeflate level of packed bodies: the fastest whose output on a corpus of real files
// (documents and libraries, bench/pack.py) is at most 1% larger than zlib's default level.
constexpr int kDeflateLevel = 4;

// Files up to this size are read and compressed whole with libdeflate. Larger ones are cut into
// pieces of kPieceSize compressed at once with zlib (each piece primed with the 32 KiB before it
// and ended on a byte boundary), which together make one zlib stream, so that no file is ever
// held in memory whole.
constexpr uint64_t kWholeFileLimit = 12ull << 20;
constexpr uint64_t kPieceSize = 4ull << 20;

// Bytes read or encoded but not yet handed to the writer, at most (a single file may exceed it
// when nothing else is in flight).
constexpr uint64_t kInFlightBudget = 40ull << 20;

// Called on the calling thread after each file was added: files and bytes (of the files) so far.
using ProgressCallback = std::function<void(size_t files, uint64_t bytes)>;

// Adds every file of project to writer, in order, with threads encoding threads (at least 1).
// Each file must still be what the scan found (FileStamp): one that changed or vanished, or that
// cannot be read, raises ToolError "PROJECT:LINE: ...".
void PackFiles(const Project& project, TArchiveWriter& writer, unsigned threads,
               const ProgressCallback& progress);

}  // namespace kx::tools

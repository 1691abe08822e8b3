// The archive reader: the header, the message table and the place of every body, and the one
// way a body is turned back into file bytes (a window over the archive, Blowfish decryption,
// inflation), used by the setup, kxtool and the fuzz target alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/kxHeader.h"
#include "base/StringList.h"
#include "platform/Memory.h"

namespace kx {

class TStream;

// A block of memory for decoded bytes: whole pages from the system, given back when destroyed,
// so that memory a body no longer needs leaves the process.
using TBodyBuffer = os::MemoryBlock;

// A piece of a decoded body. A body comes in one piece when it can be decoded whole (the usual
// case), otherwise in several, in order; the last one has last set.
struct TBodyPiece {
  int index = -1;
  std::span<const uint8_t> bytes;  // into buffer, or into the archive for a stored body
  TBodyBuffer buffer;              // owns bytes unless they are the archive's own
  bool last = true;
  // Set when the body is corrupt after bytes (the error of the streaming inflater, an inflation
  // past the recorded size, a body cut short); only on the last piece.
  std::exception_ptr error;
};

// Where decoded pieces go, and where their memory comes from. Allocate may wait until the
// memory is available; more is what the decoder will ask for next for the same body, so that it
// is granted together. Buffers the decoder no longer needs go back through Recycle, and so does
// a piece's buffer once the piece is used, so that a sink can count and reuse its memory.
class TBodySink {
 public:
  virtual ~TBodySink() = default;
  virtual TBodyBuffer Allocate(size_t bytes, size_t more = 0);
  virtual void Recycle(TBodyBuffer&& buffer);
  virtual void Piece(TBodyPiece&& piece) = 0;
};

class TArchiveReader {
 public:
  // Reads the header into header (its class decides whether an extension follows), the message
  // table, and places every body. Raises EArchiveFormat, which names the field, the file record
  // and the offset. The stream is borrowed and must outlive the reader; when it holds its bytes
  // in memory (a resource), bodies are read from there without copying. Bodies that lie beyond
  // the end of the archive are not an error here, only when they are read.
  TArchiveReader(TStream& stream, TKXHeader& header);
  ~TArchiveReader();
  TArchiveReader(const TArchiveReader&) = delete;
  TArchiveReader& operator=(const TArchiveReader&) = delete;

  const TKXHeader& Header() const { return header_; }
  int FileCount() const { return header_.FileCount(); }
  // The lines of the message table (its text ends at a zero byte).
  const TStringList& Messages() const { return messages_; }
  bool CheckPassword(const std::string& candidate) const {
    return header_.CheckPassword(candidate);
  }

  // True when the archive's bytes are held in memory: bodies are then read without copying and
  // may be opened and decoded on several threads at once.
  bool InMemory() const { return memory_.has_value(); }

  // Where body index starts: the end of the message table plus the stored sizes before it.
  int64_t BodyOffset(int index) const;
  // Raises EArchiveFormat when body index does not lie wholly inside the archive.
  void CheckBodyPlace(int index) const;

  // The body's file bytes as a stream: a window over the archive, decryption under password when
  // it is not empty, inflation when packed (a packed body that inflates past its recorded
  // FileSize is corrupt). Over an archive that is not in memory the window moves the archive
  // stream: one body at a time then, and nothing else may use the stream meanwhile.
  std::unique_ptr<TStream> OpenBody(int index, const std::string& password) const;

  // Decodes body index into sink. A packed body whose recorded size is plausible is inflated in
  // one call into a buffer of that size (decrypted first into a buffer of its own when there is a
  // password); a stored body without password is handed over as the archive's own bytes. Other
  // bodies, and any body the one-call path refuses, go through OpenBody in pieces, so that the
  // bytes and the error are exactly the streaming inflater's. A bad body never raises here: its
  // error travels with its last piece. Same threading rule as OpenBody (see InMemory).
  void DecodeBody(int index, const std::string& password, TBodySink& sink) const;

  // Size of the pieces of the streaming path: whole steps of CopyStream, so that the bytes before
  // an error are those a plain copy of the chain would have written.
  static constexpr size_t kPieceSize = 16 * 61440;

 private:
  std::exception_ptr BodyError(int index, const std::exception& error) const;
  void DecodeStreaming(int index, const std::string& password, TBodySink& sink) const;
  bool DecodeWhole(int index, const std::string& password, TBodySink& sink) const;

  TStream& stream_;
  TKXHeader& header_;
  std::optional<std::span<const uint8_t>> memory_;
  TStringList messages_;
  std::vector<int64_t> offsets_;  // FileCount() + 1 entries; the last is the end of the bodies
  int64_t size_ = 0;
};

}  // namespace kx

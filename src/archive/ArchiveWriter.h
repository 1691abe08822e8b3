// The archive writer: header, file table, setup settings, message table and the bodies
// (stored or zlib-packed, encrypted under the password when there is one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/kxHeader.h"
#include "base/StringList.h"

namespace kx {

class TStream;
class TEnCryptStream;

class TArchiveWriter {
 public:
  // Bodies are encoded into spool as files are added, so that memory holds at most one file's
  // pieces; spool may be a temporary file. It must be empty and is written from its start.
  explicit TArchiveWriter(TStream& spool);
  ~TArchiveWriter();

  // Options and setup settings; the file table is filled by AddFile.
  TKXHeaderSL& Header() { return header_; }

  // The message table; raises when the lines, each ended by CR LF, exceed 65,535 bytes.
  void SetMessages(const TStringList& lines);

  // Protects the archive: sets PasswordProtected and the check block, and every body added
  // afterwards is encrypted. Raises when files were added already or the password is longer
  // than 127 bytes.
  void SetPassword(const std::string& password);

  // Encodes everything from source's position to its end as the next file's body.
  const TFileInfo& AddFile(const std::string& name, TStream& source, bool pack,
                           int32_t folderIndex);

  // A body encoded apart from the writer (so that many can be encoded at once): the bytes as
  // stored and the sizes the file table records.
  struct EncodedBody {
    std::string bytes;
    uint32_t fileSize = 0;
    uint32_t encryptedLength = 0;  // 0 without a password
  };
  // Encrypts plain (a zlib stream or the file's bytes as they are) under password, or keeps it
  // as it is when password is empty. fileSize is the size of the file it holds; raises for a
  // file too large for the file table. Safe to call from several threads at once.
  static EncodedBody EncodeBody(std::string plain, uint64_t fileSize, const std::string& password,
                                const std::string& name);
  // The password bodies must be encoded under (empty: none).
  const std::string& Password() const { return password_; }
  // Adds the next file with a body from EncodeBody under Password().
  const TFileInfo& AddEncodedFile(const std::string& name, bool pack, int32_t folderIndex,
                                  const EncodedBody& body);

  // Adds the next file with a body given in pieces, in order (a zlib stream when pack): BeginFile,
  // AppendBody for each piece, then EndFile; the pieces are encrypted under the password on the
  // way. fileSize is the size of the file the body holds.
  void BeginFile();
  void AppendBody(std::string_view bytes);
  const TFileInfo& EndFile(const std::string& name, bool pack, int32_t folderIndex,
                           uint64_t fileSize);

  // The number of bytes WriteTo writes.
  uint64_t ArchiveSize();
  // Writes the header, the message table and the bodies.
  void WriteTo(TStream& out);

 private:
  TStream& spool_;
  TKXHeaderSL header_;
  std::string messages_;
  std::string password_;
  std::unique_ptr<TEnCryptStream> pieces_;  // the encrypter of a body given in pieces
  int64_t piecesStart_ = -1;
};

}  // namespace kx

// The archive writer: header, file table, setup settings, message table and the bodies
// (stored or zlib-packed, encrypted under the password when there is one).
#pragma once

#include <cstdint>
#include <string>

#include "archive/kxHeader.h"
#include "base/StringList.h"

namespace kx {

class TStream;

class TArchiveWriter {
 public:
  // Bodies are encoded into spool as files are added, so that memory holds at most one file's
  // pieces; spool may be a temporary file. It must be empty and is written from its start.
  explicit TArchiveWriter(TStream& spool);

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

  // Writes the header, the message table and the bodies.
  void WriteTo(TStream& out);

 private:
  TStream& spool_;
  TKXHeaderSL header_;
  std::string messages_;
  std::string password_;
};

}  // namespace kx

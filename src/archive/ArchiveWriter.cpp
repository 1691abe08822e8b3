// The archive writer.
#include "archive/ArchiveWriter.h"

#include <cstring>
#include <limits>

#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Stream.h"
#include "base/StringList.h"
#include "streams/Unpack.h"
#include "streams/ZLibStreams.h"
#include "streams/qvBlowFish.h"
#include "streams/qvStream.h"

namespace kx {

namespace {

uint32_t CheckedSize(int64_t size, const std::string& name) {
  if (size < 0 || size > std::numeric_limits<uint32_t>::max()) {
    throw Exception("File too large for an archive: " + name);
  }
  return static_cast<uint32_t>(size);
}

}  // namespace

TArchiveWriter::TArchiveWriter(TStream& spool) : spool_(spool) {
  spool_.SetPosition(0);
}

void TArchiveWriter::SetMessages(const TStringList& lines) {
  // Every line ends with CR LF, so that an empty last line still counts as a line.
  const std::string text = lines.Text();
  if (text.size() > 0xFFFF) throw Exception("The message table is longer than 65,535 bytes");
  messages_ = text;
}

void TArchiveWriter::SetPassword(const std::string& password) {
  if (!header_.Files.empty()) throw Exception("The password must be set before files are added");
  const std::string block = MakePasswordCheckBlock(password);
  password_ = password;
  header_.Options |= Option::PasswordProtected;
  header_.CheckLength = static_cast<int16_t>(block.size());
  header_.CheckBlock.fill(0);
  std::memcpy(header_.CheckBlock.data(), block.data(), block.size());
}

const TFileInfo& TArchiveWriter::AddFile(const std::string& name, TStream& source, bool pack,
                                         int32_t folderIndex) {
  auto info = std::make_unique<TFileInfo>();
  info->FileName = name;
  info->Packed = pack;
  info->FolderIndex = folderIndex;
  const int64_t start = spool_.Position();
  int64_t fileSize = 0;
  if (password_.empty()) {
    if (pack) {
      TCompressionStream packer(TCompressionLevel::Default, spool_);
      fileSize = CopyStream(source, packer);
      packer.Finish();
    } else {
      fileSize = CopyStream(source, spool_);
    }
  } else {
    TEnCryptStream encrypter(std::make_unique<TBlowfish>(password_), spool_);
    if (pack) {
      TCompressionStream packer(TCompressionLevel::Default, encrypter);
      fileSize = CopyStream(source, packer);
      packer.Finish();
    } else {
      fileSize = CopyStream(source, encrypter);
    }
    encrypter.Finish();
    info->EncryptedLength = CheckedSize(encrypter.PlainLength(), name);
  }
  info->FileSize = CheckedSize(fileSize, name);
  info->StoredSize = CheckedSize(spool_.Position() - start, name);
  header_.Files.push_back(std::move(info));
  return *header_.Files.back();
}

void TArchiveWriter::WriteTo(TStream& out) {
  header_.SaveToStream(out);
  WriteLengthPrefixedString(out, messages_);
  const int64_t end = spool_.Position();
  spool_.SetPosition(0);
  CopyBytes(spool_, out, end, kCopyBufferSize);
  spool_.SetPosition(end);
}

}  // namespace kx

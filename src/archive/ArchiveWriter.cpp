// The archive writer.
#include "archive/ArchiveWriter.h"

#include <algorithm>
#include <cstdint>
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

TArchiveWriter::~TArchiveWriter() = default;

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

TArchiveWriter::EncodedBody TArchiveWriter::EncodeBody(std::string plain, uint64_t fileSize,
                                                       const std::string& password,
                                                       const std::string& name) {
  EncodedBody body;
  body.fileSize = CheckedSize(static_cast<int64_t>(std::min<uint64_t>(fileSize, INT64_MAX)), name);
  if (password.empty()) {
    CheckedSize(static_cast<int64_t>(plain.size()), name);
    body.bytes = std::move(plain);
    return body;
  }
  TMemoryStream encrypted;
  TEnCryptStream encrypter(std::make_unique<TBlowfish>(password), encrypted);
  for (size_t at = 0; at < plain.size();) {
    const auto n = static_cast<int32_t>(std::min<size_t>(plain.size() - at, 1u << 30));
    encrypter.WriteBuffer(plain.data() + at, n);
    at += static_cast<size_t>(n);
  }
  encrypter.Finish();
  body.encryptedLength = CheckedSize(encrypter.PlainLength(), name);
  CheckedSize(encrypter.StoredLength(), name);
  body.bytes = std::move(encrypted.Bytes());
  return body;
}

const TFileInfo& TArchiveWriter::AddEncodedFile(const std::string& name, bool pack,
                                                int32_t folderIndex, const EncodedBody& body) {
  auto info = std::make_unique<TFileInfo>();
  info->FileName = name;
  info->Packed = pack;
  info->FolderIndex = folderIndex;
  info->FileSize = body.fileSize;
  info->EncryptedLength = body.encryptedLength;
  info->StoredSize = CheckedSize(static_cast<int64_t>(body.bytes.size()), name);
  for (size_t at = 0; at < body.bytes.size();) {
    const auto n = static_cast<int32_t>(std::min<size_t>(body.bytes.size() - at, 1u << 30));
    spool_.WriteBuffer(body.bytes.data() + at, n);
    at += static_cast<size_t>(n);
  }
  header_.Files.push_back(std::move(info));
  return *header_.Files.back();
}

void TArchiveWriter::BeginFile() {
  piecesStart_ = spool_.Position();
  if (!password_.empty())
    pieces_ = std::make_unique<TEnCryptStream>(std::make_unique<TBlowfish>(password_), spool_);
}

void TArchiveWriter::AppendBody(std::string_view bytes) {
  TStream& to = pieces_ ? static_cast<TStream&>(*pieces_) : spool_;
  for (size_t at = 0; at < bytes.size();) {
    const auto n = static_cast<int32_t>(std::min<size_t>(bytes.size() - at, 1u << 30));
    to.WriteBuffer(bytes.data() + at, n);
    at += static_cast<size_t>(n);
  }
}

const TFileInfo& TArchiveWriter::EndFile(const std::string& name, bool pack, int32_t folderIndex,
                                         uint64_t fileSize) {
  auto info = std::make_unique<TFileInfo>();
  info->FileName = name;
  info->Packed = pack;
  info->FolderIndex = folderIndex;
  info->FileSize = CheckedSize(static_cast<int64_t>(std::min<uint64_t>(fileSize, INT64_MAX)), name);
  if (pieces_) {
    pieces_->Finish();
    info->EncryptedLength = CheckedSize(pieces_->PlainLength(), name);
    pieces_.reset();
  }
  info->StoredSize = CheckedSize(spool_.Position() - piecesStart_, name);
  header_.Files.push_back(std::move(info));
  return *header_.Files.back();
}

uint64_t TArchiveWriter::ArchiveSize() {
  TMemoryStream head;
  header_.SaveToStream(head);
  WriteLengthPrefixedString(head, messages_);
  return head.Bytes().size() + static_cast<uint64_t>(spool_.Position());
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

// The storage file writer.
#include "streams/qvFileStgWriter.h"

#include <cstring>
#include <random>

#include "base/KxError.h"
#include "base/Text.h"
#include "streams/qvsFile.h"
#include "streams/qvsPipe.h"

namespace kx {

namespace {

constexpr int64_t kLargestStorage = 0x7FFFFFFF;

std::string Upper(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

TqvFileStgWriter::TqvFileStgWriter(TStream& out, TStgWriteOptions options)
    : out_(out), options_(std::move(options)), start_(out.Position()) {
  const TStgWriteOptions& o = options_;
  if (o.version != stg::kVersion10 && o.version != stg::kVersion11)
    throw Exception("Storage version must be 1.0 or 1.1");
  if ((o.flags & ~stg::kAllFlags) != 0) throw Exception("Unknown storage flags");
  if ((o.flags & (stg::kProtected | stg::kEncrypted)) != 0 && o.password.empty())
    throw Exception("A protected or encrypted storage needs a password");
  if (o.banner.size() > static_cast<size_t>(stg::kBannerCapacity))
    throw Exception("Banner longer than 149 characters");
  if (!o.extra.empty() && o.version != stg::kVersion11)
    throw Exception("Extra header bytes need version 1.1");
  if (options_.banner.empty()) options_.banner = stg::DefaultBanner(o.version, o.flags);
  if (options_.uniqueId == std::array<uint8_t, 16>{}) {
    std::random_device random;
    for (auto& b : options_.uniqueId)
      b = static_cast<uint8_t>(random());
  }
  headerSize_ = stg::kHeaderBlockSize;
  if (o.version == stg::kVersion11)
    headerSize_ += stg::kExtraLengthSize + static_cast<int64_t>(o.extra.size());
  pipeHeaderLength_ = PipedHeaderLength(stg::PipedFlagsOf(o.flags));
  // Room for the header; the final one is written by Finish.
  out_.SetPosition(start_);
  out_.WriteString(std::string(static_cast<size_t>(headerSize_), '\0'));
}

int32_t TqvFileStgWriter::Add(const std::string& name, TStream& content, const TStgFileInfo& info) {
  if (finished_) throw Exception("Storage already finished");
  if (name.empty() || name.size() > static_cast<size_t>(stg::kMaxNameLength))
    throw Exception(Format("Invalid stored name \"%s\" (1 to 64 characters)", name.c_str()));
  if (!names_.insert(Upper(name)).second)
    throw Exception(Format("Duplicate stored name \"%s\"", name.c_str()));
  int32_t id = info.id;
  if (id == 0) id = ids_.empty() ? 1 : *ids_.rbegin() + 1;
  if (!ids_.insert(id).second) throw Exception(Format("Duplicate identifier %d", id));

  const int64_t offset = start_ + headerSize_ + dataSize_;
  const std::string key = options_.password.substr(0, stg::kPasswordLength);
  TPipedFile file(nullptr, key, std::make_unique<TConnectedStream>(out_, offset),
                  stg::PipedFlagsOf(options_.flags));
  file.OpenWrite(MakeDefaultPacker);
  file.WriteFrom(content);
  file.Close();
  const int32_t stored = file.StoredSize();
  const int64_t length = pipeHeaderLength_ + int64_t{stored};
  if (offset - start_ + length > kLargestStorage) throw Exception("Storage file too large");
  dataSize_ += length;
  out_.SetPosition(offset + length);

  stg::TStgEntry entry;
  entry.SetName(name);
  entry.SetId(id);
  entry.SetOffset(static_cast<int32_t>(offset - start_));
  entry.SetInfo(static_cast<uint32_t>(file.DataSize()));
  entry.SetStoredSize(stored);
  entry.SetAttributes(info.attributes);
  entry.SetTimes(info.accessTime, info.creationTime, info.writeTime);
  entries_.push_back(entry);
  return id;
}

void TqvFileStgWriter::Finish() {
  if (finished_) return;
  const int64_t total = headerSize_ + dataSize_ + stg::kCountSize +
                        int64_t{stg::kEntrySize} * static_cast<int64_t>(entries_.size());
  if (total > kLargestStorage || entries_.size() > 0xFFFF)
    throw Exception("Storage file too large");
  TXORScrambler scrambler;
  out_.SetPosition(start_ + headerSize_ + dataSize_);
  uint8_t count[stg::kCountSize];
  StoreU32(count, static_cast<uint32_t>(entries_.size()));
  scrambler.Scramble(count, stg::kCountSize);
  out_.WriteBuffer(count, stg::kCountSize);
  for (const auto& entry : entries_) {
    stg::TStgEntry scrambled = entry;
    scrambler.Scramble(scrambled.bytes.data(), stg::kEntrySize);
    out_.WriteBuffer(scrambled.bytes.data(), stg::kEntrySize);
  }

  std::array<uint8_t, stg::kHeaderBlockSize> header{};
  StoreU16(header.data() + stg::kOffMagic, stg::kMagic);
  header[stg::kOffBanner] = static_cast<uint8_t>(options_.banner.size());
  std::memcpy(header.data() + stg::kOffBanner + 1, options_.banner.data(), options_.banner.size());
  std::memcpy(header.data() + stg::kOffUniqueId, options_.uniqueId.data(), 16);
  StoreU16(header.data() + stg::kOffVersion, options_.version);
  header[stg::kOffFlags] = options_.flags;
  if ((options_.flags & stg::kProtected) != 0) {
    const auto check = stg::MakeCheckBlock(options_.password);
    std::memcpy(header.data() + stg::kOffCheckBlock, check.data(), check.size());
  }
  StoreU16(header.data() + stg::kOffEntryCount, static_cast<uint16_t>(entries_.size()));
  StoreU32(header.data() + stg::kOffDataSize, static_cast<uint32_t>(dataSize_));
  StoreU32(header.data() + stg::kOffPipeHeaderLength, static_cast<uint32_t>(pipeHeaderLength_));
  out_.SetPosition(start_);
  out_.WriteBuffer(header.data(), stg::kHeaderBlockSize);
  if (options_.version == stg::kVersion11) {
    WriteI32(out_, static_cast<int32_t>(options_.extra.size()));
    out_.WriteString(options_.extra);
  }
  out_.SetPosition(start_ + total);
  finished_ = true;
}

}  // namespace kx

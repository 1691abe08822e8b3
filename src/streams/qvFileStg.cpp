// The storage file reader, its compaction and the handle interface.
#include "streams/qvFileStg.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/KxError.h"
#include "streams/TempFile.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "platform/Sync.h"
#include "streams/qvsPipe.h"

namespace kx {

namespace {

// Storage offsets are signed 32-bit.
constexpr int64_t kLargestStorage = 0x7FFFFFFF;

// Runs a fresh TXORScrambler over count bytes in place. It is used on the directory count and on
// each entry, both when reading and before writing.
void Unscramble(void* bytes, int32_t count) {
  TXORScrambler().Unscramble(bytes, count);
}

// The folder part of path (Windows or host path), with its separator; empty for a bare name.
std::string FolderOf(const std::string& path) {
  // Both separators are searched, so a mixed path still splits at the last one: "C:\data/s.stg"
  // gives "C:\data/".
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The set of live handles, so that a stale or foreign handle is answered with code 4.
os::Mutex handlesLock;
// Function-local static created on first use; each access in this file holds handlesLock.
std::set<const TqvFileStg*>& Handles() {
  static std::set<const TqvFileStg*> handles;
  return handles;
}
bool IsHandle(StgHandle handle) {
  std::lock_guard<os::Mutex> lock(handlesLock);
  // A pointer counts as a handle only between its insertion in StgOpen and its removal in
  // StgClose; the lookup compares pointer values only.
  return handle != nullptr && Handles().count(handle) != 0;
}

// Copies the entry's fields into the record and leaves its search state as it is.
void FillFound(const stg::TStgEntry& entry, TStgFoundRecord& found) {
  found.name = entry.Name();
  found.id = entry.Id();
  found.attributes = entry.Attributes();
  found.reserved = entry.Reserved();
  found.info = entry.Info();
  found.storedSize = entry.StoredSize();
  found.secondTime = entry.SecondTime();
  found.firstTime = entry.FirstTime();
  found.thirdTime = entry.ThirdTime();
}

}  // namespace

// Any code not listed, such as 3, gives "unknown result".
const char* StgResultText(uint16_t code) {
  switch (code) {
    case StgResult::Ok:
      return "success";
    case StgResult::ExtractFailed:
      return "extraction failed";
    case StgResult::FileNotFound:
      return "storage file does not exist";
    case StgResult::InvalidHandle:
      return "invalid handle";
    case StgResult::WrongPassword:
      return "wrong password";
    case StgResult::BadFormat:
      return "not a storage file or damaged header";
    case StgResult::AlreadyOpen:
      return "storage already open";
    case StgResult::NoMatch:
      return "no matching entry";
    case StgResult::NoSuchId:
      return "no entry with this identifier";
    default:
      return "unknown result";
  }
}

// --- TqvFileStg

TqvFileStg::~TqvFileStg() {
  Close();
}

uint16_t TqvFileStg::Version() const {
  return LoadU16(header_.data() + stg::kOffVersion);
}

std::string TqvFileStg::Banner() const {
  // The byte at kOffBanner holds the text length, capped at kBannerCapacity; the text starts one
  // byte after it.
  const int n = std::min<int>(header_[stg::kOffBanner], stg::kBannerCapacity);
  return std::string(reinterpret_cast<const char*>(header_.data()) + stg::kOffBanner + 1,
                     static_cast<size_t>(n));
}

uint16_t TqvFileStg::Open(const std::string& fileName, const std::string& password, bool readOnly) {
  // A second Open on an open object is refused and changes none of its state.
  if (open_) return StgResult::AlreadyOpen;
  // Only the first kPasswordLength characters are kept; they are used for the password check and
  // for every piped file.
  password_ = password.substr(0, stg::kPasswordLength);
  fileName_ = fileName;
  readOnly_ = readOnly;
  formatProblem_.clear();
  file_ = std::make_unique<TFileStream>(
      fileName, readOnly ? os::FileMode::OpenRead : os::FileMode::OpenReadWrite);
  // open_ is set before reading so that Close, on any failure below, releases the stream and
  // resets the state.
  open_ = true;
  int64_t fileSize = 0;
  uint16_t code = StgResult::Ok;
  try {
    fileSize = file_->Size();
    code = ReadHeader(fileSize);
    if (code == StgResult::Ok) code = ReadDirectory(fileSize);
  } catch (const std::exception& e) {
    // An exception while reading is reported as BadFormat, with its message as the problem text.
    code = BadFormat(e.what());
  }
  if (code != StgResult::Ok) {
    Close();
    return code;
  }
  // The password is checked only for storages with the kProtected flag; any other storage opens
  // with any password.
  if ((Flags() & stg::kProtected) != 0 &&
      !stg::CheckPassword(header_.data() + stg::kOffCheckBlock, password_)) {
    Close();
    return StgResult::WrongPassword;
  }
  // Compaction runs only on a writable open and only while compacted_ is false; Reopen sets
  // compacted_ for the nested Open, so the reopen inside Compact does not compact again.
  if ((Flags() & stg::kAutoCompact) != 0 && !compacted_ && !readOnly_) {
    try {
      Compact();
    } catch (const std::exception&) {
      // The storage is left as it was; it stays usable, only not compacted.
      compacted_ = true;
      // If the failed compaction also left the storage closed, Open is tried once more; compacted_
      // is already true, so that Open does not compact.
      if (!open_) return Open(fileName_, password, readOnly_);
    }
  }
  return StgResult::Ok;
}

uint16_t TqvFileStg::BadFormat(std::string problem) {
  formatProblem_ = std::move(problem);
  return StgResult::BadFormat;
}

uint16_t TqvFileStg::ReadHeader(int64_t fileSize) {
  // Too small for a header, or no signature: not a storage at all, nothing more to say.
  if (fileSize < stg::kHeaderBlockSize) return BadFormat("");
  // The fixed header block is read whole before the version is known, because the version lives
  // inside it.
  file_->SetPosition(0);
  file_->ReadBuffer(header_.data(), stg::kHeaderBlockSize);
  const uint16_t version = Version();
  // Checked first, so that any other file is called what it is.
  if (version > stg::kVersion10 && LoadU16(header_.data() + stg::kOffMagic) != stg::kMagic)
    return BadFormat("");
  // Version 1.0 and older files have only the fixed block, so extra_ stays empty and the data area
  // starts right after it.
  extra_.clear();
  headerSize_ = stg::kHeaderBlockSize;
  if (version == stg::kVersion11) {
    // There must be room for the length field before ReadI32 reads it.
    if (fileSize < stg::kHeaderBlockSize + stg::kExtraLengthSize) {
      return BadFormat(Format("the file ends at byte %lld, inside the header",
                              static_cast<long long>(fileSize)));
    }
    const int32_t extraLength = ReadI32(*file_);
    // A negative length, or one longer than the bytes after the length field, is refused before
    // any buffer is sized from it.
    if (extraLength < 0 || extraLength > fileSize - stg::kHeaderBlockSize - stg::kExtraLengthSize) {
      return BadFormat(
          Format("the header's extra data of %d bytes at offset %d does not fit the "
                 "file's %lld bytes",
                 extraLength, stg::kHeaderBlockSize + stg::kExtraLengthSize,
                 static_cast<long long>(fileSize)));
    }
    extra_.resize(static_cast<size_t>(extraLength));
    file_->ReadBuffer(extra_.data(), extraLength);
    // For version 1.1, the data area starts after the block, the length field and the extra data.
    headerSize_ = stg::kHeaderBlockSize + stg::kExtraLengthSize + extraLength;
  } else if (version > stg::kVersion11) {
    // A layout this reader does not know.
    return BadFormat(Format("storage version %d.%d, newer than 1.1", version >> 8, version & 0xFF));
  }
  // The piped flags and header length come from the header flags; OpenPipedFile later replaces the
  // length with the one the piped file reports.
  pipedFlags_ = stg::PipedFlagsOf(Flags());
  pipeHeaderLength_ = PipedHeaderLength(pipedFlags_);
  return StgResult::Ok;
}

uint16_t TqvFileStg::ReadDirectory(int64_t fileSize) {
  entries_.clear();
  dataSize_ = LoadI32(header_.data() + stg::kOffDataSize);
  // The sum is taken in 64 bits so that it cannot wrap. The directory's count field must also fit
  // inside the file.
  if (dataSize_ < 0 || headerSize_ + int64_t{dataSize_} + stg::kCountSize > fileSize) {
    return BadFormat(Format("the file ends at byte %lld, before its directory at offset %lld",
                            static_cast<long long>(fileSize),
                            static_cast<long long>(headerSize_ + int64_t{dataSize_})));
  }
  const int64_t directory = headerSize_ + int64_t{dataSize_};
  file_->SetPosition(directory);
  uint8_t countBytes[stg::kCountSize];
  file_->ReadBuffer(countBytes, stg::kCountSize);
  Unscramble(countBytes, stg::kCountSize);
  const int32_t count = LoadI32(countBytes);
  // room is how many whole entries fit between the count and the end of the file; a count above it
  // is refused before the read buffer is sized.
  const int64_t room = (fileSize - directory - stg::kCountSize) / stg::kEntrySize;
  if (count < 0 || count > room) {
    return BadFormat(
        Format("the directory at offset %lld counts %d entries; the file has room "
               "for %lld",
               static_cast<long long>(directory), count, static_cast<long long>(room)));
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * stg::kEntrySize);
  // A zero count skips the read, so an empty directory is valid at the very end of the file.
  if (count > 0) file_->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  entries_.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* entry = bytes.data() + static_cast<size_t>(i) * stg::kEntrySize;
    // Each entry is unscrambled separately, kEntrySize bytes at a time, as Rewrite writes them.
    Unscramble(entry, stg::kEntrySize);
    std::memcpy(entries_[static_cast<size_t>(i)].bytes.data(), entry, stg::kEntrySize);
  }
  return StgResult::Ok;
}

void TqvFileStg::Close() {
  if (!open_) return;
  extra_.clear();
  pipedFiles_.clear();
  // Destroying the stream closes the storage file before the last-write time is set through a
  // separate handle.
  file_.reset();
  // Only a storage that Rewrite changed gets the current time; if the file cannot be opened for
  // this, the time is not set.
  if (modified_ && !readOnly_) {
    if (auto file = os::File::Open(fileName_, os::FileMode::OpenReadWrite))
      file->SetLastWriteTime(os::CurrentDosDateTime());
  }
  open_ = false;
}

int32_t TqvFileStg::Find(int32_t start, const TStgSearchPattern* pattern) const {
  // A negative start is treated as 0, and StgFindNext passes the last index plus one to continue.
  for (int32_t i = std::max(start, 0); i < static_cast<int32_t>(entries_.size()); ++i) {
    const stg::TStgEntry& entry = entries_[static_cast<size_t>(i)];
    if (pattern != nullptr) {
      // With the default mask 0xFFFF, only entries with some attribute bit set match; an entry
      // whose attributes are 0 matches only a null pattern.
      if ((entry.Attributes() & pattern->mask) == 0) continue;
      if (!pattern->name.empty() && !SameText(entry.Name(), pattern->name)) continue;
    }
    return i;
  }
  return -1;
}

const stg::TStgEntry* TqvFileStg::EntryById(int32_t id) const {
  for (const auto& entry : entries_)
    if (entry.Id() == id) return &entry;
  return nullptr;
}

TPipedFile& TqvFileStg::OpenPipedFile(bool write, int32_t offset) {
  if (!open_) throw Exception("Storage not open");
  // The window stream presents the storage file from offset on; the piped file stays owned by
  // pipedFiles_.
  auto window = std::make_unique<TConnectedStream>(*file_, offset);
  auto piped = std::make_unique<TPipedFile>(this, password_, std::move(window), pipedFlags_);
  TPipedFile& file = *piped;
  pipedFiles_.push_back(std::move(piped));
  // The length the piped file reports is used from now on by CheckEntry and by the size sums of
  // compaction.
  pipeHeaderLength_ = file.DataOffset();
  if (write)
    file.OpenWrite();
  else
    file.OpenRead();
  return file;
}

void TqvFileStg::ClosePipedFile(TPipedFile& file) {
  const auto it = std::find_if(pipedFiles_.begin(), pipedFiles_.end(),
                               [&](const auto& p) { return p.get() == &file; });
  if (it != pipedFiles_.end()) pipedFiles_.erase(it);
}

void TqvFileStg::CheckEntry(const stg::TStgEntry& entry) const {
  const int64_t start = entry.Offset();
  const int64_t end = start + pipeHeaderLength_ + int64_t{entry.StoredSize()};
  // The entry's piped header and stored bytes must lie wholly between headerSize_ and the end of
  // the data area.
  if (start < headerSize_ || entry.StoredSize() < 0 || end > headerSize_ + int64_t{dataSize_})
    throw Exception(Format("Stored file %s lies outside the data area", entry.Name().c_str()));
}

void TqvFileStg::ExtractTo(const stg::TStgEntry& entry, TStream& destination) {
  CheckEntry(entry);
  TPipedFile& file = OpenPipedFile(false, entry.Offset());
  // Closer releases the piped file on every way out, including the throws below.
  struct Closer {
    TqvFileStg& storage;
    TPipedFile& file;
    ~Closer() { storage.ClosePipedFile(file); }
  } closer{*this, file};
  // The size the piped file reports must not exceed the size in the directory entry.
  if (file.StoredSize() > entry.StoredSize())
    throw Exception(Format("Stored file %s is damaged", entry.Name().c_str()));
  file.ExtractTo(destination);
}

void TqvFileStg::ExtractToFile(const stg::TStgEntry& entry, const std::string& path) {
  CheckEntry(entry);
  TPipedFile& file = OpenPipedFile(false, entry.Offset());
  struct Closer {
    TqvFileStg& storage;
    TPipedFile& file;
    ~Closer() { storage.ClosePipedFile(file); }
  } closer{*this, file};
  if (file.StoredSize() > entry.StoredSize())
    throw Exception(Format("Stored file %s is damaged", entry.Name().c_str()));
  file.ExtractToFile(path);
}

bool TqvFileStg::Compact() {
  if (!open_) throw Exception("Storage not open");
  if (readOnly_) throw Exception("Storage opened for reading only");
  std::vector<stg::TStgEntry> kept;
  int64_t sum = 0;
  for (const auto& entry : entries_) {
    if (entry.Deleted()) continue;
    kept.push_back(entry);
    sum += pipeHeaderLength_ + int64_t{entry.StoredSize()};
  }
  // When the kept entries fill the data area exactly, there is no deleted data on disk; deleted
  // entries leave only the directory in memory, and false is returned.
  if (sum == dataSize_) {
    entries_ = std::move(kept);
    return false;
  }
  // The directory in memory changes only with the file: Rewrite reopens the storage.
  Rewrite(std::move(kept), true);
  return true;
}

void TqvFileStg::MarkDeleted(const std::vector<int32_t>& ids) {
  if (!open_) throw Exception("Storage not open");
  if (readOnly_) throw Exception("Storage opened for reading only");
  // Works on a copy, so an unknown identifier raises before entries_ or the file changes.
  std::vector<stg::TStgEntry> entries = entries_;
  for (int32_t id : ids) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const stg::TStgEntry& e) { return e.Id() == id; });
    if (it == entries.end()) throw Exception(Format("No entry with identifier %d", id));
    it->SetAttributes(it->Attributes() | stg::kAttrDeleted);
  }
  Rewrite(std::move(entries), false);
}

void TqvFileStg::Rewrite(std::vector<stg::TStgEntry> entries, bool compactData) {
  // With compaction, every entry is checked against the data area first, so a damaged entry stops
  // the rewrite before anything is copied.
  if (compactData)
    for (const auto& entry : entries)
      CheckEntry(entry);
  // A new file with a name nobody can guess or plant a link at, deleted unless it takes the
  // storage's place.
  TTempFile tempFile(FolderOf(fileName_), ".tmp");
  try {
    {
      TFileStream& temp = tempFile.Stream();
      // The copy gets the new data size and entry count; header_ itself changes only when the
      // reopen reads the new file.
      std::array<uint8_t, stg::kHeaderBlockSize> header = header_;
      int64_t data = dataSize_;
      if (compactData) {
        data = 0;
        for (const auto& entry : entries)
          data += pipeHeaderLength_ + int64_t{entry.StoredSize()};
      }
      // The whole new file must fit the signed 32-bit offsets.
      if (headerSize_ + data + stg::kCountSize +
              int64_t{stg::kEntrySize} * int64_t(entries.size()) >
          kLargestStorage)
        throw Exception("Storage file too large");
      StoreU32(header.data() + stg::kOffDataSize, static_cast<uint32_t>(data));
      // The header's entry count is 16 bits wide; the directory count written below is 32 bits.
      StoreU16(header.data() + stg::kOffEntryCount, static_cast<uint16_t>(entries.size()));
      temp.WriteBuffer(header.data(), stg::kHeaderBlockSize);
      if (Version() == stg::kVersion11) {
        WriteI32(temp, static_cast<int32_t>(extra_.size()));
        temp.WriteString(extra_);
      }
      if (compactData) {
        for (auto& entry : entries) {
          const int64_t length = pipeHeaderLength_ + int64_t{entry.StoredSize()};
          const int64_t offset = temp.Position();
          // Each entry's piped header and data are copied one after another, and the entry's
          // offset is updated to where it now starts in the new file.
          CopyStreamRange(*file_, temp, entry.Offset(), -1, length);
          entry.SetOffset(static_cast<int32_t>(offset));
        }
      } else {
        // Without compaction the data area is copied whole, so deleted entries keep their bytes
        // and the entry offsets stay valid.
        CopyStreamRange(*file_, temp, headerSize_, -1, dataSize_);
      }
      uint8_t count[stg::kCountSize];
      StoreU32(count, static_cast<uint32_t>(entries.size()));
      // The count and each entry go through the same Unscramble that ReadDirectory applies when
      // reading.
      Unscramble(count, stg::kCountSize);
      temp.WriteBuffer(count, stg::kCountSize);
      for (const auto& entry : entries) {
        stg::TStgEntry scrambled = entry;
        Unscramble(scrambled.bytes.data(), stg::kEntrySize);
        temp.WriteBuffer(scrambled.bytes.data(), stg::kEntrySize);
      }
    }
    modified_ = true;
    // The storage file must be closed before MoveOver can put the temporary file in its place.
    Close();
    // Replacing in one step keeps either the old or the new storage under its name.
    if (!tempFile.MoveOver(fileName_))
      throw Exception(Format("Cannot replace %s", fileName_.c_str()));
  } catch (...) {
    // On failure the storage is reopened if Close already ran, and the error is raised again;
    // tempFile is then deleted as it goes out of scope.
    if (!open_) Reopen();
    throw;
  }
  // compacted_ becomes true after a compacting rewrite and is never cleared by a MarkDeleted
  // rewrite.
  compacted_ = compacted_ || compactData;
  Reopen();
}

void TqvFileStg::Reopen() {
  const bool compacted = compacted_;
  compacted_ = true;  // no compaction from inside a rewrite
  const uint16_t code = Open(fileName_, password_, readOnly_);
  compacted_ = compacted;
  // A failed reopen leaves the object closed and raises, with the result text in the message.
  if (code != StgResult::Ok)
    throw Exception(Format("Cannot reopen %s: %s", fileName_.c_str(), StgResultText(code)));
}

// --- the handle interface

uint16_t StgOpen(const std::string& fileName, const char* password, StgHandle& handle) {
  // handle is null on every path except success.
  handle = nullptr;
  if (!os::FileExists(fileName)) return StgResult::FileNotFound;
  auto storage = std::make_unique<TqvFileStg>();
  // The handle interface only reads: the storage is opened read-only and never compacted.
  const uint16_t code =
      storage->Open(fileName, password != nullptr ? password : "", /*readOnly=*/true);
  // On failure the unique_ptr deletes the storage, so no handle is registered.
  if (code != StgResult::Ok) return code;
  handle = storage.release();
  std::lock_guard<os::Mutex> lock(handlesLock);
  Handles().insert(handle);
  return StgResult::Ok;
}

uint16_t StgClose(StgHandle handle) {
  if (!IsHandle(handle)) return StgResult::InvalidHandle;
  {
    std::lock_guard<os::Mutex> lock(handlesLock);
    // The pointer leaves the set before the object is deleted, so a later call with the same
    // pointer gets InvalidHandle.
    Handles().erase(handle);
  }
  handle->Close();
  delete handle;  // the handle interface hands out the object itself
  return StgResult::Ok;
}

uint16_t StgFindFirst(StgHandle handle, const TStgSearchPattern* pattern, TStgFoundRecord& found) {
  if (!IsHandle(handle)) return StgResult::InvalidHandle;
  // A new state replaces any earlier one in found and stays there even when nothing matches.
  found.state = std::make_unique<TStgSearchState>();
  if (pattern != nullptr) found.state->pattern = *pattern;
  const int32_t index = handle->Find(0, pattern);
  if (index < 0) return StgResult::NoMatch;
  found.state->index = index;
  FillFound(handle->Entries()[static_cast<size_t>(index)], found);
  return StgResult::Ok;
}

uint16_t StgFindNext(StgHandle handle, TStgFoundRecord& found) {
  if (!IsHandle(handle)) return StgResult::InvalidHandle;
  // A missing state, or one whose first search found nothing, ends the search.
  if (!found.state || found.state->index < 0) return StgResult::NoMatch;
  const TStgSearchPattern* pattern = found.state->pattern ? &*found.state->pattern : nullptr;
  // Continues after the last match, with the pattern stored by StgFindFirst.
  const int32_t index = handle->Find(found.state->index + 1, pattern);
  if (index < 0) return StgResult::NoMatch;
  found.state->index = index;
  FillFound(handle->Entries()[static_cast<size_t>(index)], found);
  return StgResult::Ok;
}

uint16_t StgFindClose(StgHandle handle, TStgFoundRecord& found) {
  if (!IsHandle(handle)) return StgResult::InvalidHandle;
  found.state.reset();
  return StgResult::Ok;
}

uint16_t StgExtract(StgHandle handle, int32_t id, const std::string& targetPath) {
  if (!IsHandle(handle)) return StgResult::InvalidHandle;
  const stg::TStgEntry* entry = handle->EntryById(id);
  if (entry == nullptr) return StgResult::NoSuchId;
  try {
    // Any exception during extraction, such as a damaged entry, becomes ExtractFailed.
    handle->ExtractToFile(*entry, targetPath);
  } catch (...) {
    return StgResult::ExtractFailed;
  }
  return StgResult::Ok;
}

}  // namespace kx

// The storage file reader TqvFileStg (directory, password check, extraction, compaction) and the
// handle interface with numeric result codes in front of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "streams/FileStream.h"
#include "streams/qvFileStgFormat.h"
#include "streams/qvsFile.h"

namespace kx {

// Result codes of the storage interface.
namespace StgResult {
constexpr uint16_t Ok = 0;
constexpr uint16_t ExtractFailed = 1;
constexpr uint16_t FileNotFound = 2;
constexpr uint16_t InvalidHandle = 4;
constexpr uint16_t WrongPassword = 5;
constexpr uint16_t BadFormat = 7;
constexpr uint16_t AlreadyOpen = 9;
constexpr uint16_t NoMatch = 14;
constexpr uint16_t NoSuchId = 15;
}  // namespace StgResult

// A short English text for a result code (for tools and logs).
const char* StgResultText(uint16_t code);

// What to look for: a name (empty: any; compared without regard to case, whole name) and an
// attribute mask (an entry matches when its attributes share a bit with it).
struct TStgSearchPattern {
  std::string name;
  uint16_t mask = 0xFFFF;
  uint16_t reserved = 0;
};

struct TStgSearchState {
  int32_t index = -1;
  std::optional<TStgSearchPattern> pattern;
};

// What a search found, filled from the matching entry. Owns the search state until
// StgFindClose.
struct TStgFoundRecord {
  std::string name;
  int32_t id = 0;
  uint16_t attributes = 0;
  uint16_t reserved = 0;  // the 2 bytes at entry offset 81
  uint32_t info = 0;      // the 4 bytes at entry offset 73
  int32_t storedSize = 0;
  uint64_t secondTime = 0, firstTime = 0, thirdTime = 0;
  std::unique_ptr<TStgSearchState> state;
};

class TqvFileStg {
 public:
  TqvFileStg() = default;
  ~TqvFileStg();
  TqvFileStg(const TqvFileStg&) = delete;
  TqvFileStg& operator=(const TqvFileStg&) = delete;

  // Opens the storage for reading and writing, not shared (readOnly: for reading only, and then
  // it is never compacted). Returns a StgResult code; a file that cannot be opened raises
  // EFileError. Every count, offset and size is checked against the file's size before use.
  uint16_t Open(const std::string& fileName, const std::string& password, bool readOnly = false);
  // Why the last Open gave StgResult::BadFormat for a storage that is cut short or damaged, with
  // the offset ("the file ends at byte 15000, before its directory at offset 20112"); empty for a
  // file that is no storage at all, and after any other result.
  const std::string& FormatProblem() const { return formatProblem_; }
  void Close();
  bool IsOpen() const { return open_; }

  const std::vector<stg::TStgEntry>& Entries() const { return entries_; }
  // The index of the first entry from start on that matches pattern (none: any entry), or -1.
  int32_t Find(int32_t start, const TStgSearchPattern* pattern) const;
  const stg::TStgEntry* EntryById(int32_t id) const;

  // Opens the piped file at offset through a window stream on the storage; owned by the storage
  // until ClosePipedFile or Close.
  TPipedFile& OpenPipedFile(bool write, int32_t offset);
  void ClosePipedFile(TPipedFile& file);

  // Writes the content of an entry; raises on damage (the entry's region must lie in the data
  // area and its pipeline must fit the entry).
  void ExtractTo(const stg::TStgEntry& entry, TStream& destination);
  void ExtractToFile(const stg::TStgEntry& entry, const std::string& path);

  // Drops deleted entries and their data, rewriting the file through a temporary file in its
  // folder that replaces it at the end; the storage is reopened. False when there was nothing
  // to do. On failure the file is left as it was and the error raised.
  bool Compact();
  // Marks the entries deleted (their data stays until compaction), rewriting the file the same
  // way. Unknown identifiers raise.
  void MarkDeleted(const std::vector<int32_t>& ids);

  uint16_t Version() const;
  uint8_t Flags() const { return header_[stg::kOffFlags]; }
  int32_t DataSize() const { return dataSize_; }
  int32_t HeaderSize() const { return headerSize_; }
  int32_t PipeHeaderLength() const { return pipeHeaderLength_; }
  std::string Banner() const;
  const std::string& Extra() const { return extra_; }
  const std::string& FileName() const { return fileName_; }
  bool Compacted() const { return compacted_; }

 private:
  // Records why the file is not a storage it can read; returns StgResult::BadFormat.
  uint16_t BadFormat(std::string problem);
  uint16_t ReadHeader(int64_t fileSize);
  uint16_t ReadDirectory(int64_t fileSize);
  void CheckEntry(const stg::TStgEntry& entry) const;
  // Writes the storage with entries into a temporary file and puts it in place of the storage;
  // compactData moves the entries' piped files together.
  void Rewrite(std::vector<stg::TStgEntry> entries, bool compactData);
  void Reopen();

  std::array<uint8_t, stg::kHeaderBlockSize> header_{};
  std::string extra_;
  std::vector<stg::TStgEntry> entries_;
  std::vector<std::unique_ptr<TPipedFile>> pipedFiles_;
  bool open_ = false;
  bool readOnly_ = false;
  bool compacted_ = false;
  bool modified_ = false;
  std::string password_;
  std::string fileName_;
  uint8_t pipedFlags_ = 0;
  int32_t headerSize_ = 0;
  std::string formatProblem_;
  int32_t dataSize_ = 0;
  int32_t pipeHeaderLength_ = 0;
  std::unique_ptr<TFileStream> file_;
};

// --- the handle interface

using StgHandle = TqvFileStg*;

// password may be null (none). On success handle is the open storage (read-only: the handle
// interface never changes or compacts a storage); otherwise it is null.
uint16_t StgOpen(const std::string& fileName, const char* password, StgHandle& handle);
uint16_t StgClose(StgHandle handle);
// pattern may be null (the first entry matches). The search state stays in found until
// StgFindClose, also when nothing matched.
uint16_t StgFindFirst(StgHandle handle, const TStgSearchPattern* pattern, TStgFoundRecord& found);
uint16_t StgFindNext(StgHandle handle, TStgFoundRecord& found);
uint16_t StgFindClose(StgHandle handle, TStgFoundRecord& found);
// 0, 15 for an unknown identifier, 1 when extraction failed (no partial file is left).
uint16_t StgExtract(StgHandle handle, int32_t id, const std::string& targetPath);

}  // namespace kx

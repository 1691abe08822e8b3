// The archive header: option word, password check block, file table (TFileInfo records) and the
// setup settings of the header extension, with the reader and the writer side by side.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/StringList.h"

namespace kx {

class TStream;
class TFieldReader;

// Bits of the option word.
namespace Option {
constexpr uint16_t PasswordProtected = 0x0001;
constexpr uint16_t RunCommand = 0x0002;
constexpr uint16_t UseDefaultFolder = 0x0004;
constexpr uint16_t NumberedSubfolder = 0x0008;
constexpr uint16_t AskTargetFolder = 0x0010;
constexpr uint16_t DeleteTempFolderFiles = 0x0020;
constexpr uint16_t WaitForCommand = 0x0040;
constexpr uint16_t DialogLibrary = 0x0080;
constexpr uint16_t ClientPlugin = 0x0100;
constexpr uint16_t RecordUninstall = 0x0200;
constexpr uint16_t NoFinalMessage = 0x0400;
constexpr uint16_t All = 0x07FF;
}  // namespace Option

// The names of the option bits, in bit order (kxpack and kxtool use them).
struct OptionName {
  uint16_t bit;
  const char* name;
};
extern const std::array<OptionName, 11> kOptionNames;

// The largest check block the reader has room for.
constexpr int kMaxCheckLength = 128;

// One record of the file table.
struct TFileInfo {
  std::string FileName;
  bool Packed = false;
  uint32_t FileSize = 0;
  uint32_t EncryptedLength = 0;
  uint32_t StoredSize = 0;
  int32_t FolderIndex = -1;

  // Reads one record from the stream's position; raises EArchiveFormat on a short read.
  void LoadFromStream(TStream& stream);
  void Load(TFieldReader& fields);
  void SaveToStream(TStream& stream) const;
  // The fewest bytes a record occupies (an empty name).
  static constexpr int64_t kMinSize = 2 + 1 + 4 + 4 + 4 + 4;
};

// The fixed part of the header and the file table.
class TKXHeader {
 public:
  virtual ~TKXHeader() = default;
  TKXHeader() = default;
  TKXHeader(const TKXHeader&) = delete;
  TKXHeader& operator=(const TKXHeader&) = delete;

  // Reads everything up to the end of the header extension. Never raises: false when the data
  // is short, inconsistent (a check length outside 0..128, a count that cannot fit in the rest
  // of the stream) or anything else fails.
  bool LoadFromStream(TStream& stream);
  // The same, raising EArchiveFormat, which says what was wrong and where.
  void Load(TStream& stream);
  // Writes the fixed part, the file table and the extension.
  void SaveToStream(TStream& stream) const;

  virtual void SaveExtra(TStream& stream) const;
  // Reads the extension; texts are kept as stored (folder macros are expanded by the code that
  // uses a folder). Raises EArchiveFormat.
  virtual void LoadExtra(TStream& stream);
  // Destroys every file record.
  virtual void Clear();

  bool HasOption(uint16_t bit) const { return (Options & bit) != 0; }
  // The password check: true when candidate decrypts the check block to itself followed by a
  // zero byte inside the block.
  bool CheckPassword(const std::string& candidate) const;

  uint16_t Options = 0;
  int16_t CheckLength = 0;
  // Room for the largest check block; bytes past CheckLength are zero.
  std::array<uint8_t, kMaxCheckLength> CheckBlock{};
  std::vector<std::unique_ptr<TFileInfo>> Files;

  int FileCount() const { return static_cast<int>(Files.size()); }
  // Raises the list-index error for an index the table does not have.
  TFileInfo& File(int index) const;
};

// The header extension with the setup settings.
class TKXHeaderSL : public TKXHeader {
 public:
  void SaveExtra(TStream& stream) const override;
  void LoadExtra(TStream& stream) override;
  void Clear() override;

  int16_t TempFolderIndex = -1;
  int16_t SetupInfIndex = -1;
  std::string DefaultFolder;
  std::string Command;
  std::string CommandParams;
  int32_t FolderCount = 0;  // as read
  TStringList Folders;      // as stored, folder macros unexpanded
  int32_t PreviousProductCount = 0;
  TStringList PreviousProducts;
  uint32_t UninstallFolderMask = 0;
  std::string UninstallInfoFolder;
  std::string UninstallIcon;
  std::string AfterUninstallProgram;
  std::string AfterUninstallParams;
  TStringList ComponentNames;
  TStringList ComponentManifest;

  // True when files of folder index are recorded for uninstall: bits 0 to 30 only.
  bool RecordsFolder(int32_t index) const;
};

}  // namespace kx

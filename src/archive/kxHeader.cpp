// The archive header reader and writer.
#include "archive/kxHeader.h"

#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Stream.h"
#include "base/Text.h"
#include "system/qvUtils.h"

namespace kx {

const std::array<OptionName, 11> kOptionNames = {{
    {Option::PasswordProtected, "PasswordProtected"},
    {Option::RunCommand, "RunCommand"},
    {Option::UseDefaultFolder, "UseDefaultFolder"},
    {Option::NumberedSubfolder, "NumberedSubfolder"},
    {Option::AskTargetFolder, "AskTargetFolder"},
    {Option::DeleteTempFolderFiles, "DeleteTempFolderFiles"},
    {Option::WaitForCommand, "WaitForCommand"},
    {Option::DialogLibrary, "DialogLibrary"},
    {Option::ClientPlugin, "ClientPlugin"},
    {Option::RecordUninstall, "RecordUninstall"},
    {Option::NoFinalMessage, "NoFinalMessage"},
}};

namespace {

// Bytes left behind the stream's position.
int64_t Remaining(TStream& stream) {
  return stream.Size() - stream.Position();
}

// Rejects a count of entries of at least minSize bytes each that cannot fit in what is left,
// before anything is allocated for them.
void CheckCount(TStream& stream, int64_t count, int64_t minSize) {
  if (count > 0 && count * minSize > Remaining(stream)) {
    throw EStreamError("Count beyond the end of the archive");
  }
}

void ReadTexts(TStream& stream, int64_t count, TStringList& list, bool expand) {
  CheckCount(stream, count, 2);
  for (int64_t i = 0; i < count; ++i) {
    std::string text = ReadLengthPrefixedString(stream);
    list.Add(expand ? ExpandFolderMacros(text) : std::move(text));
  }
}

void WriteTexts(TStream& stream, const TStringList& list) {
  for (const std::string& text : list)
    WriteLengthPrefixedString(stream, text);
}

uint16_t CheckedCount16(const TStringList& list) {
  if (list.Count() > 0xFFFF) throw Exception("Too many entries for the archive header");
  return static_cast<uint16_t>(list.Count());
}

}  // namespace

// --- TFileInfo

void TFileInfo::LoadFromStream(TStream& stream) {
  FileName = ReadLengthPrefixedString(stream);
  Packed = ReadU8(stream) != 0;
  FileSize = ReadU32(stream);
  EncryptedLength = ReadU32(stream);
  StoredSize = ReadU32(stream);
  FolderIndex = ReadI32(stream);
}

void TFileInfo::SaveToStream(TStream& stream) const {
  WriteLengthPrefixedString(stream, FileName);
  WriteU8(stream, Packed ? 1 : 0);
  WriteU32(stream, FileSize);
  WriteU32(stream, EncryptedLength);
  WriteU32(stream, StoredSize);
  WriteI32(stream, FolderIndex);
}

// --- TKXHeader

bool TKXHeader::LoadFromStream(TStream& stream) {
  try {
    Clear();
    Options = ReadU16(stream);
    CheckLength = ReadI16(stream);
    if (CheckLength < 0 || CheckLength > kMaxCheckLength) return false;
    CheckBlock.fill(0);
    stream.ReadBuffer(CheckBlock.data(), CheckLength);
    const int16_t count = ReadI16(stream);
    CheckCount(stream, count, TFileInfo::kMinSize);
    for (int i = 0; i < count; ++i) {
      auto info = std::make_unique<TFileInfo>();
      info->LoadFromStream(stream);
      Files.push_back(std::move(info));
    }
    LoadExtra(stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TKXHeader::SaveToStream(TStream& stream) const {
  if (CheckLength < 0 || CheckLength > kMaxCheckLength) {
    throw Exception("The check block holds at most 128 bytes");
  }
  if (Files.size() > 0x7FFF) throw Exception("An archive holds at most 32,767 files");
  WriteU16(stream, Options);
  WriteI16(stream, CheckLength);
  stream.WriteBuffer(CheckBlock.data(), CheckLength);
  WriteI16(stream, static_cast<int16_t>(Files.size()));
  for (const auto& info : Files)
    info->SaveToStream(stream);
  SaveExtra(stream);
}

void TKXHeader::SaveExtra(TStream&) const {}

void TKXHeader::LoadExtra(TStream&) {}

void TKXHeader::Clear() {
  Files.clear();
}

TFileInfo& TKXHeader::File(int index) const {
  if (index < 0 || index >= FileCount()) {
    throw Exception(Format("List index out of bounds (%d)", index));
  }
  return *Files[static_cast<size_t>(index)];
}

// --- TKXHeaderSL

void TKXHeaderSL::SaveExtra(TStream& stream) const {
  WriteI16(stream, TempFolderIndex);
  WriteI16(stream, SetupInfIndex);
  WriteLengthPrefixedString(stream, DefaultFolder);
  WriteLengthPrefixedString(stream, Command);
  WriteLengthPrefixedString(stream, CommandParams);
  WriteI32(stream, Folders.Count());
  WriteTexts(stream, Folders);
  WriteI32(stream, PreviousProducts.Count());
  WriteTexts(stream, PreviousProducts);
  WriteU32(stream, UninstallFolderMask);
  WriteLengthPrefixedString(stream, UninstallInfoFolder);
  WriteLengthPrefixedString(stream, UninstallIcon);
  WriteLengthPrefixedString(stream, AfterUninstallProgram);
  WriteLengthPrefixedString(stream, AfterUninstallParams);
  WriteU16(stream, CheckedCount16(ComponentNames));
  WriteTexts(stream, ComponentNames);
  WriteU16(stream, CheckedCount16(ComponentManifest));
  WriteTexts(stream, ComponentManifest);
}

void TKXHeaderSL::LoadExtra(TStream& stream) {
  TempFolderIndex = ReadI16(stream);
  SetupInfIndex = ReadI16(stream);
  DefaultFolder = ReadLengthPrefixedString(stream);
  Command = ReadLengthPrefixedString(stream);
  CommandParams = ReadLengthPrefixedString(stream);
  FolderCount = ReadI32(stream);
  ReadTexts(stream, FolderCount, Folders, ExpandFolders);
  PreviousProductCount = ReadI32(stream);
  ReadTexts(stream, PreviousProductCount, PreviousProducts, false);
  UninstallFolderMask = ReadU32(stream);
  UninstallInfoFolder = ReadLengthPrefixedString(stream);
  UninstallIcon = ReadLengthPrefixedString(stream);
  AfterUninstallProgram = ReadLengthPrefixedString(stream);
  AfterUninstallParams = ReadLengthPrefixedString(stream);
  ReadTexts(stream, ReadU16(stream), ComponentNames, false);
  ReadTexts(stream, ReadU16(stream), ComponentManifest, false);
}

void TKXHeaderSL::Clear() {
  ComponentNames.Clear();
  ComponentManifest.Clear();
  Folders.Clear();
  PreviousProducts.Clear();
  TKXHeader::Clear();
}

bool TKXHeaderSL::RecordsFolder(int32_t index) const {
  return index >= 0 && index < 31 && (UninstallFolderMask & (1u << index)) != 0;
}

}  // namespace kx

// The archive header reader and writer.
#include "archive/kxHeader.h"

#include <algorithm>

#include "archive/FieldReader.h"
#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Stream.h"
#include "base/Text.h"
#include "streams/qvStream.h"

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

// The fewest bytes a text occupies (an empty one).
constexpr int64_t kMinTextSize = 2;

void ReadTexts(TFieldReader& fields, const char* countField, const char* field, int64_t count,
               int64_t countOffset, TStringList& list) {
  fields.CheckCount(count, kMinTextSize, countField, countOffset);
  for (int64_t i = 0; i < count; ++i)
    list.Add(fields.Text(field));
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
  TFieldReader fields(stream);
  Load(fields);
}

void TFileInfo::Load(TFieldReader& fields) {
  FileName = fields.Text("FileName");
  Packed = fields.U8("Packed") != 0;
  FileSize = fields.U32("FileSize");
  EncryptedLength = fields.U32("EncryptedLength");
  StoredSize = fields.U32("StoredSize");
  FolderIndex = fields.I32("FolderIndex");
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
    Load(stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TKXHeader::Load(TStream& stream) {
  Clear();
  TFieldReader fields(stream);
  Options = fields.U16("Options");
  const int64_t checkOffset = fields.Position();
  CheckLength = fields.I16("check length");
  if (CheckLength < 0 || CheckLength > kMaxCheckLength) {
    fields.Fail("check length", checkOffset,
                Format("%d is outside 0 to %d", CheckLength, kMaxCheckLength));
  }
  CheckBlock.fill(0);
  fields.Bytes(CheckBlock.data(), CheckLength, "check block");
  const int64_t countOffset = fields.Position();
  const int16_t count = fields.I16("file count");
  fields.CheckCount(count, TFileInfo::kMinSize, "file count", countOffset);
  for (int i = 0; i < count; ++i) {
    fields.SetFileIndex(i);
    auto info = std::make_unique<TFileInfo>();
    info->Load(fields);
    Files.push_back(std::move(info));
  }
  LoadExtra(stream);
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

bool TKXHeader::CheckPassword(const std::string& candidate) const {
  const std::string block(reinterpret_cast<const char*>(CheckBlock.data()),
                          static_cast<size_t>(std::clamp<int>(CheckLength, 0, kMaxCheckLength)));
  return CheckPasswordBlock(block, candidate);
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
  TFieldReader fields(stream);
  TempFolderIndex = fields.I16("TempFolderIndex");
  SetupInfIndex = fields.I16("SetupInfIndex");
  DefaultFolder = fields.Text("DefaultFolder");
  Command = fields.Text("Command");
  CommandParams = fields.Text("CommandParams");
  int64_t offset = fields.Position();
  FolderCount = fields.I32("folder count");
  ReadTexts(fields, "folder count", "Folders", FolderCount, offset, Folders);
  offset = fields.Position();
  PreviousProductCount = fields.I32("previous-product count");
  ReadTexts(fields, "previous-product count", "PreviousProducts", PreviousProductCount, offset,
            PreviousProducts);
  UninstallFolderMask = fields.U32("UninstallFolderMask");
  UninstallInfoFolder = fields.Text("UninstallInfoFolder");
  UninstallIcon = fields.Text("UninstallIcon");
  AfterUninstallProgram = fields.Text("AfterUninstallProgram");
  AfterUninstallParams = fields.Text("AfterUninstallParams");
  offset = fields.Position();
  const uint16_t components = fields.U16("component count");
  ReadTexts(fields, "component count", "ComponentNames", components, offset, ComponentNames);
  offset = fields.Position();
  const uint16_t lines = fields.U16("manifest line count");
  ReadTexts(fields, "manifest line count", "ComponentManifest", lines, offset, ComponentManifest);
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

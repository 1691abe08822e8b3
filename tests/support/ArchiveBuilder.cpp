// Building archives and setup modules in tests.
#include "support/ArchiveBuilder.h"

#include "archive/ArchiveWriter.h"
#include "archive/MessageTable.h"
#include "base/LittleEndian.h"
#include "base/Stream.h"
#include "platform/Modules.h"
#include "platform/pe/ResourceWriter.h"
#include "streams/Unpack.h"
#include "streams/ZLibStreams.h"

namespace kx::test {

std::vector<std::string> ArchivePlan::TypicalMessages() {
  std::vector<std::string> lines;
  for (const MessageLine& line : kMessageLines)
    lines.push_back(line.typical);
  lines[0] = "Test Setup";
  lines[1] = "Test";
  return lines;
}

std::string BuildArchive(const ArchivePlan& plan) {
  TMemoryStream spool;
  TArchiveWriter writer(spool);
  writer.Header().Options = plan.options;
  if (plan.settings) plan.settings(writer.Header());
  TStringList messages;
  for (const std::string& line : plan.messages)
    messages.Add(line);
  writer.SetMessages(messages);
  if (!plan.password.empty()) writer.SetPassword(plan.password);
  for (const TestFile& file : plan.files) {
    TMemoryStream source(file.data);
    writer.AddFile(file.name, source, file.pack, file.folder);
  }
  TMemoryStream out;
  writer.WriteTo(out);
  return out.Bytes();
}

std::string BuildSetupModule(const ArchivePlan& plan, const std::vector<ExtraResource>& extras) {
  return BuildModuleWithArchive(BuildArchive(plan), extras);
}

std::string BuildModuleWithArchive(const std::string& archive,
                                   const std::vector<ExtraResource>& extras) {
  std::vector<pe::ResourceData> resources;
  resources.push_back(
      {static_cast<uint16_t>(os::ResType::RcData), std::string("KX_STORAGE"), 0, 0, archive});
  for (const ExtraResource& extra : extras) {
    resources.push_back({static_cast<uint16_t>(os::ResType::RcData), extra.name, 0, 0, extra.data});
  }
  return pe::BuildResourceDll(resources);
}

RecordFields FindRecordFields(const std::string& archive, int index) {
  // Options, check length and block, file count; then per record the name, the packed flag and
  // four 32-bit fields.
  size_t at = 4 + LoadU16(archive.data() + 2) + 2;
  for (int i = 0;; ++i) {
    at += 2 + LoadU16(archive.data() + at) + 1;
    if (i == index) return {at, at + 4, at + 8};
    at += 16;
  }
}

std::string Deflate(const std::string& bytes) {
  TMemoryStream packed;
  TCompressionStream packer(TCompressionLevel::Default, packed);
  TMemoryStream source(bytes);
  CopyStream(source, packer);
  packer.Finish();
  return packed.Bytes();
}

}  // namespace kx::test

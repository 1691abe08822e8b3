// Building archives and setup modules in tests.
#include "support/ArchiveBuilder.h"

#include "archive/ArchiveWriter.h"
#include "archive/MessageTable.h"
#include "base/Stream.h"
#include "platform/Modules.h"
#include "platform/pe/ResourceWriter.h"
#include "streams/Unpack.h"
#include "streams/ZLibStreams.h"

namespace kx::test {

std::vector<std::string> ArchiveSpec::TypicalMessages() {
  std::vector<std::string> lines;
  for (const MessageLine& line : kMessageLines)
    lines.push_back(line.typical);
  lines[0] = "Test Setup";
  lines[1] = "Test";
  return lines;
}

std::string BuildArchive(const ArchiveSpec& spec) {
  TMemoryStream spool;
  TArchiveWriter writer(spool);
  writer.Header().Options = spec.options;
  if (spec.settings) spec.settings(writer.Header());
  TStringList messages;
  for (const std::string& line : spec.messages)
    messages.Add(line);
  writer.SetMessages(messages);
  if (!spec.password.empty()) writer.SetPassword(spec.password);
  for (const TestFile& file : spec.files) {
    TMemoryStream source(file.data);
    writer.AddFile(file.name, source, file.pack, file.folder);
  }
  TMemoryStream out;
  writer.WriteTo(out);
  return out.Bytes();
}

std::string BuildSetupModule(const ArchiveSpec& spec, const std::vector<ExtraResource>& extras) {
  std::vector<pe::ResourceData> resources;
  resources.push_back({static_cast<uint16_t>(os::ResType::RcData), std::string("KX_STORAGE"), 0, 0,
                       BuildArchive(spec)});
  for (const ExtraResource& extra : extras) {
    resources.push_back({static_cast<uint16_t>(os::ResType::RcData), extra.name, 0, 0, extra.data});
  }
  return pe::BuildResourceDll(resources);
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

// Opening a setup module on Linux.
#include "common/SetupModule.h"

#include "common/Cli.h"
#include "system/qvUtils.h"

namespace kx::tools {

SetupModule::SetupModule(const std::string& hostPath) {
  module_ = os::Module::LoadAsData(hostPath);
  if (!module_) throw ToolError(hostPath + ": not a Windows module (PE file)");
  const auto bytes = module_->FindResource(std::string("KX_STORAGE"), os::ResType::RcData);
  if (!bytes) throw ToolError(hostPath + ": no KX_STORAGE resource: not a setup");
  archive_ = std::make_unique<TReadOnlyMemoryStream>(*bytes);
  header_.ExpandFolders = false;
  if (!header_.LoadFromStream(*archive_)) {
    throw ToolError(hostPath + ": invalid archive header in KX_STORAGE");
  }
  try {
    std::string text = ReadLengthPrefixedString(*archive_);
    if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    messages_.SetText(text);
  } catch (const std::exception&) {
    throw ToolError(hostPath + ": the message table of KX_STORAGE is cut short");
  }
}

bool SetupModule::HasResource(const char* name) const {
  return module_->FindResource(std::string(name), os::ResType::RcData).has_value();
}

}  // namespace kx::tools

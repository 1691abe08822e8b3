// Opening a setup module on Linux.
#include "common/SetupModule.h"

#include <filesystem>

#include "archive/SetupResources.h"
#include "common/Cli.h"
#include "platform/Host.h"

namespace kx::tools {

SetupModule::SetupModule(const std::string& hostPath) : path_(hostPath) {
  if (const std::string problem = os::ModuleProblem(hostPath); !problem.empty()) {
    throw ToolError(problem);
  }
  // An absolute host path is taken as it is, ".." and all; a relative one would be read as a
  // Windows path of the prefix.
  module_ = os::Module::LoadAsData(std::filesystem::absolute(hostPath).string());
  if (!module_) throw ToolError(hostPath + " is not a Windows module");
  const auto bytes = module_->FindResource(std::string(kArchiveResource), os::ResType::RcData);
  if (!bytes) throw ToolError(NoArchiveMessage(hostPath));
  stream_ = std::make_unique<TReadOnlyMemoryStream>(*bytes);
  try {
    archive_ = std::make_unique<TArchiveReader>(*stream_, header_);
  } catch (const std::exception& e) {
    throw ToolError(hostPath + ": invalid archive in KX_STORAGE: " + e.what());
  }
}

bool SetupModule::HasResource(const char* name) const {
  return module_->FindResource(std::string(name), os::ResType::RcData).has_value();
}

}  // namespace kx::tools

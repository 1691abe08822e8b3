// Opening a setup module on Linux: the PE file, its KX_STORAGE archive read up to the bodies.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "archive/kxHeader.h"
#include "base/Stream.h"
#include "base/StringList.h"
#include "platform/Modules.h"

namespace kx::tools {

// A setup module opened for inspection. The archive stream stands at the first body.
class SetupModule {
 public:
  // Raises ToolError for a file that is not a module with a readable archive.
  explicit SetupModule(const std::string& hostPath);

  const TKXHeaderSL& Header() const { return header_; }
  const TStringList& Messages() const { return messages_; }
  TStream& Archive() { return *archive_; }
  bool HasResource(const char* name) const;
  const os::Module& Module() const { return *module_; }

 private:
  std::optional<os::Module> module_;
  std::unique_ptr<TReadOnlyMemoryStream> archive_;
  TKXHeaderSL header_;
  TStringList messages_;
};

}  // namespace kx::tools

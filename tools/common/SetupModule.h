// Opening a setup module on Linux: the PE file and its KX_STORAGE archive, read by the setup's
// own archive reader.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "archive/ArchiveReader.h"
#include "archive/kxHeader.h"
#include "base/Stream.h"
#include "base/StringList.h"
#include "platform/Modules.h"

namespace kx::tools {

// A setup module opened for inspection. Folder entries are kept as stored (no prefix behind).
class SetupModule {
 public:
  // Raises ToolError for a file that is not a module with a readable archive; an invalid archive
  // is reported with what was wrong and where.
  explicit SetupModule(const std::string& hostPath);

  const TKXHeaderSL& Header() const { return header_; }
  const TStringList& Messages() const { return archive_->Messages(); }
  const TArchiveReader& Archive() const { return *archive_; }
  bool HasResource(const char* name) const;
  const os::Module& Module() const { return *module_; }

 private:
  std::optional<os::Module> module_;
  std::unique_ptr<TReadOnlyMemoryStream> stream_;
  TKXHeaderSL header_;
  std::unique_ptr<TArchiveReader> archive_;
};

}  // namespace kx::tools

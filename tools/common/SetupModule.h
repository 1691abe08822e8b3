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
  // Raises ToolError for a file that is not a module with a readable archive, each with its own
  // message: "cannot open PATH: <reason>", "PATH is not a Windows module", "PATH is a damaged
  // Windows module: ...", "PATH has no KX_STORAGE resource: it is not a setup", and "PATH:
  // invalid archive in KX_STORAGE: <what was wrong> (<field>, offset N)".
  explicit SetupModule(const std::string& hostPath);

  // The path as the user gave it.
  const std::string& Path() const { return path_; }
  const TKXHeaderSL& Header() const { return header_; }
  const TStringList& Messages() const { return archive_->Messages(); }
  const TArchiveReader& Archive() const { return *archive_; }
  bool HasResource(const char* name) const;
  const os::Module& Module() const { return *module_; }

 private:
  std::string path_;
  std::optional<os::Module> module_;
  std::unique_ptr<TReadOnlyMemoryStream> stream_;
  TKXHeaderSL header_;
  std::unique_ptr<TArchiveReader> archive_;
};

}  // namespace kx::tools

// Shell links (.lnk files): the shell link object with its setters, saved to a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kx::os {

// Mirrors IShellLinkA + IPersistFile: each setter reports success; Save writes the link file.
class ShellLink {
 public:
  virtual ~ShellLink() = default;
  // CoCreateInstance of the shell link object: nothing when it cannot be created.
  static std::unique_ptr<ShellLink> Create();

  virtual bool SetArguments(const std::string& arguments) = 0;
  virtual bool SetDescription(const std::string& description) = 0;
  virtual bool SetIconLocation(const std::string& path, int32_t index) = 0;
  virtual bool SetPath(const std::string& target) = 0;
  virtual bool SetWorkingDirectory(const std::string& folder) = 0;
  virtual bool SetHotkey(uint16_t hotkey) = 0;
  // QueryInterface(IPersistFile) + Save(path, TRUE).
  virtual bool Save(const std::string& path) = 0;
};

}  // namespace kx::os

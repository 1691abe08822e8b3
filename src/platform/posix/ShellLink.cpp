// The shell link object of the Linux build: setters keep the fields, Save writes a real .lnk file
// into the prefix.
#include "platform/ShellLink.h"

#include "base/KxError.h"
#include "platform/Files.h"
#include "platform/posix/ShellLinkFile.h"

namespace kx::os {

namespace {

// Paths are held in MAX_PATH buffers by the shell link object; longer ones are refused.
constexpr size_t kMaxPath = 260;

bool FitsPath(const std::string& path) {
  return path.size() < kMaxPath;
}

bool FitsText(const std::string& text) {
  return text.size() <= posix::kMaxLinkString;
}

bool IsDrivePath(const std::string& path) {
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

class PosixShellLink final : public ShellLink {
 public:
  bool SetArguments(const std::string& arguments) override {
    return Store(link_.arguments, arguments, FitsText(arguments));
  }
  bool SetDescription(const std::string& description) override {
    return Store(link_.description, description, FitsText(description));
  }
  bool SetIconLocation(const std::string& path, int32_t index) override {
    if (!Store(link_.iconPath, path, FitsPath(path))) return false;
    link_.iconIndex = index;
    return true;
  }
  bool SetPath(const std::string& target) override {
    return Store(link_.targetPath, target, FitsPath(target));
  }
  bool SetWorkingDirectory(const std::string& folder) override {
    return Store(link_.workingDirectory, folder, FitsPath(folder));
  }
  bool SetHotkey(uint16_t hotkey) override {
    link_.hotKey = hotkey;
    return true;
  }

  bool Save(const std::string& path) override {
    if (path.empty()) return false;
    posix::ShellLinkData link = link_;
    // The shell records what it knows of an existing target.
    if (IsDrivePath(link.targetPath)) {
      if (const std::optional<FindData> found = FindFile(link.targetPath)) {
        link.fileAttributes = found->attributes;
        link.fileSize = static_cast<uint32_t>(found->size);
      }
    }
    std::string bytes;
    try {
      bytes = posix::EncodeShellLink(link);
    } catch (const Exception&) {
      return false;
    }
    std::optional<File> file = File::Open(path, FileMode::CreateAlways);
    if (!file) return false;
    const auto size = static_cast<int32_t>(bytes.size());
    if (file->Write(bytes.data(), size) != size) {
      // Leave no truncated link behind.
      file->Close();
      DeleteFile(path);
      return false;
    }
    return true;
  }

 private:
  static bool Store(std::string& field, const std::string& value, bool fits) {
    if (!fits) return false;
    field = value;
    return true;
  }

  posix::ShellLinkData link_;
};

}  // namespace

std::unique_ptr<ShellLink> ShellLink::Create() {
  return std::make_unique<PosixShellLink>();
}

}  // namespace kx::os

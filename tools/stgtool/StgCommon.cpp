// Shared stgtool helpers.
#include "StgCommon.h"

#include <filesystem>

#include "common/Cli.h"
#include "common/Password.h"

namespace kx::tools {

// Makes the path absolute against the current directory, then collapses "." and ".." lexically
// without touching the disk, so "a/../b.stg" becomes "<cwd>/b.stg".
std::string HostPath(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

std::unique_ptr<TqvFileStg> OpenStorage(const std::string& path, const Args& args, bool writable) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    throw ToolError(path + ": " + StgResultText(StgResult::FileNotFound));
  }
  if (error) throw ToolError("cannot open " + path + ": " + error.message());
  if (!std::filesystem::is_regular_file(status)) {
    throw ToolError("cannot open " + path + ": not a file");
  }
  auto storage = std::make_unique<TqvFileStg>();
  const std::optional<std::string> given = GivenPassword(args);
  std::string password = given.value_or("");
  // The third argument is read-only, so it is the inverse of writable; the first attempt uses the
  // given password or an empty one.
  uint16_t code = storage->Open(HostPath(path), password, !writable);
  // Prompts only when no password option was given; a wrong given password fails at once. If the
  // prompt yields nothing, the password stays empty and the next check asks for --password.
  if (code == StgResult::WrongPassword && !given) {
    if (const std::optional<std::string> asked = AskPassword(/*confirm=*/false)) {
      password = *asked;
      code = storage->Open(HostPath(path), password, !writable);
    }
  }
  if (code == StgResult::WrongPassword)
    throw ToolError(path + ": " +
                    (password.empty() ? "a password is needed (--password)" : "wrong password"));
  // Adds the storage's format detail when it has one; otherwise the generic result text below is
  // used.
  if (code == StgResult::BadFormat && !storage->FormatProblem().empty()) {
    throw ToolError(path + ": " + StgResultText(code) + ": " + storage->FormatProblem());
  }
  if (code != StgResult::Ok) throw ToolError(path + ": " + StgResultText(code));
  return storage;
}

// Lists the set bits in a fixed order, separated by spaces, and ignores bits not in the table:
// kProtected|kPacked gives "Protected Packed", and 0 gives "none".
std::string FlagNames(uint8_t flags) {
  std::string out;
  const std::pair<uint8_t, const char*> names[] = {{stg::kProtected, "Protected"},
                                                   {stg::kEncrypted, "Encrypted"},
                                                   {stg::kPacked, "Packed"},
                                                   {stg::kScrambled, "Scrambled"},
                                                   {stg::kAutoCompact, "AutoCompact"}};
  for (const auto& [bit, name] : names) {
    if ((flags & bit) == 0) continue;
    if (!out.empty()) out += ' ';
    out += name;
  }
  return out.empty() ? "none" : out;
}

std::string VersionText(uint16_t version) {
  // The high byte is the major number and the low byte the minor, so 0x0101 gives "1.1".
  return std::to_string(version >> 8) + "." + std::to_string(version & 0xFF);
}

bool SafeOutputName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length of 4 keeps the trailing NUL in the set, which a plain literal would drop, so names
  // with an embedded NUL are rejected as well as "/", "\" and ":".
  return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

}  // namespace kx::tools

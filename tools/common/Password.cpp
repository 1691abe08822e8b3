// The tools' password sources.
#include "common/Password.h"

#include <cstdlib>
#include <fstream>

#include "platform/Terminal.h"

namespace kx::tools {

std::optional<std::string> GivenPassword(const Args& args) {
  if (std::optional<std::string> password = args.Option("--password")) return password;
  const std::optional<std::string> file = args.Option("--password-file");
  if (!file) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) throw ToolError("cannot read the password file " + *file);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> AskPassword(bool confirm) {
  if (const char* env = std::getenv("KX_PASSWORD"); env != nullptr) return std::string(env);
  if (!os::StdinIsTerminal()) return std::nullopt;
  const std::optional<std::string> first = os::ReadPassword("Password: ");
  if (!first) throw ToolError("no password typed");
  if (confirm) {
    const std::optional<std::string> second = os::ReadPassword("Password again: ");
    if (!second || *second != *first) throw ToolError("the passwords typed differ");
  }
  return first;
}

}  // namespace kx::tools

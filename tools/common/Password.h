// Where the tools take a password from, so that it need not stand on the command line for every
// local user to see: --password P, --password-file FILE, and, where a password is needed but
// none was given, KX_PASSWORD or a prompt on the terminal with the echo off.
#pragma once

#include <optional>
#include <string>

#include "common/Cli.h"

namespace kx::tools {

// --password P, else the first line of the file of --password-file FILE (without its line end);
// nothing when neither was given. A file that cannot be read raises ToolError.
std::optional<std::string> GivenPassword(const Args& args);

// A password that is needed and was not given: KX_PASSWORD when set, else typed on the terminal
// without echo (twice, and the same, when confirm is set: a new password). Nothing without
// either (standard input is no terminal); ToolError when the typing was cancelled or the two
// differ.
std::optional<std::string> AskPassword(bool confirm);

}  // namespace kx::tools

// Splitting of Windows command lines into arguments, with the rules Windows programs use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx::os::posix {

// The program part of a command line: up to the closing quote when the line starts with a quote,
// else up to the first blank. rest receives the text behind it.
std::string SplitProgram(std::string_view line, std::string_view& rest);

// The arguments behind the program: blanks (space, tab) separate arguments; double quotes group
// blanks into one argument and may start or end anywhere in it; inside quotes a pair "" gives one
// quote; 2n backslashes before a quote give n backslashes and the quote groups, 2n+1 give n
// backslashes and a literal quote; other backslashes are literal.
std::vector<std::string> SplitArguments(std::string_view text);

// The whole command line: the program, then the arguments. An empty or blank line gives none.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace kx::os::posix

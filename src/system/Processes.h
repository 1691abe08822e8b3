// Running a program to its end, and quoting its arguments on a command line.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

// The text and one blank, in double quotes first when it contains a blank.
std::string QuoteArgument(const std::string& text);
// Starts program with parameters and waits for it to end: its exit code, or -1 when it cannot
// be started.
int32_t RunAndWait(const std::string& program, const std::string& parameters, int showCommand);

}  // namespace kx

// The text console under the console user interface: lines in and out, hidden input, the width
// of the terminal and Ctrl-C as a request to cancel.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx::os {

bool StdinIsTerminal();
bool StdoutIsTerminal();

void WriteOut(std::string_view text);
void WriteErr(std::string_view text);

// Reads one line from standard input without its line end; nothing at the end of input or when
// Ctrl-C interrupted the read. hidden turns off the echo (passwords) while reading from a terminal.
std::optional<std::string> ReadLine(bool hidden);

// Columns of the terminal on standard output; 80 when unknown.
int TerminalWidth();

// After InstallInterruptHandler, Ctrl-C sets a flag instead of ending the process.
void InstallInterruptHandler();
bool InterruptRequested();
void ClearInterrupt();

}  // namespace kx::os

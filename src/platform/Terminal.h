// The text console under the console user interface: lines in and out, hidden input, the width
// of the terminal and Ctrl-C as a request to cancel.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx::os {

bool StdinIsTerminal();
bool StdoutIsTerminal();
bool StderrIsTerminal();

void WriteOut(std::string_view text);
void WriteErr(std::string_view text);

// Reads one line from standard input without its line end; nothing at the end of input or when
// Ctrl-C interrupted the read. hidden turns off the echo (passwords) while reading from a terminal.
// prompt is written to standard output first (after the echo is off, so nothing typed in reply to
// it can be echoed).
std::optional<std::string> ReadLine(bool hidden, std::string_view prompt = {});

// Reads a password typed on the terminal: the echo off (and what was typed ahead dropped), the
// prompt on standard error (standard output may be a file) only once nothing typed in reply can
// show, and Ctrl-C ending the typing (nothing returned) rather than the process.
std::optional<std::string> ReadPassword(std::string_view prompt);

// Columns of the terminal on standard output; 80 when unknown.
int TerminalWidth();
// Rows of the terminal on standard output; 24 when unknown.
int TerminalHeight();

// After InstallInterruptHandler, Ctrl-C sets a flag instead of ending the process (a blocked
// ReadLine returns nothing). RestoreInterruptHandler puts back what was there before.
void InstallInterruptHandler();
void RestoreInterruptHandler();
bool InterruptRequested();
void ClearInterrupt();

}  // namespace kx::os

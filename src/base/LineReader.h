// Lines read one byte at a time, so that nothing past the line is taken from an input that other
// readers share (a child process inherits standard input).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kx {

enum class ByteRead { Byte, End, Interrupted };

// Calls next for byte after byte up to a line feed: the line without it and without one carriage
// return before it. Nothing when next reports an interruption, or the end of input before any
// byte; a last line without line end counts.
std::optional<std::string> ReadLineBytes(const std::function<ByteRead(char&)>& next);

}  // namespace kx

// Splitting of Windows command lines into arguments.
#include "platform/posix/CommandLine.h"

namespace kx::os::posix {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && IsBlank(text[i]))
    ++i;
  return i;
}

}  // namespace

std::string SplitProgram(std::string_view line, std::string_view& rest) {
  const size_t start = SkipBlanks(line, 0);
  size_t end;
  size_t next;
  std::string program;
  if (start < line.size() && line[start] == '"') {
    end = line.find('"', start + 1);
    if (end == std::string_view::npos) end = line.size();
    program = std::string(line.substr(start + 1, end - start - 1));
    next = end < line.size() ? end + 1 : end;
  } else {
    end = start;
    while (end < line.size() && !IsBlank(line[end]))
      ++end;
    program = std::string(line.substr(start, end - start));
    next = end;
  }
  rest = line.substr(next);
  return program;
}

std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> args;
  size_t i = SkipBlanks(text, 0);
  while (i < text.size()) {
    std::string arg;
    bool quoted = false;
    while (i < text.size() && (quoted || !IsBlank(text[i]))) {
      const char c = text[i];
      if (c == '\\') {
        size_t count = 0;
        while (i < text.size() && text[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < text.size() && text[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
          // An even count leaves the quote to group.
        } else {
          arg.append(count, '\\');
        }
      } else if (c == '"') {
        if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.push_back(c);
        ++i;
      }
    }
    args.push_back(std::move(arg));
    i = SkipBlanks(text, i);
  }
  return args;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  if (SkipBlanks(line, 0) == line.size()) return {};
  std::string_view rest;
  std::vector<std::string> args{SplitProgram(line, rest)};
  for (std::string& arg : SplitArguments(rest))
    args.push_back(std::move(arg));
  return args;
}

}  // namespace kx::os::posix

// Text handling of the console dialogs: code page conversion, button choices, wrapping and the
// progress line.
#include "dialogs/console/ConsoleText.h"

#include <algorithm>
#include <cstdint>

#include "base/Text.h"

namespace kx::console {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five bytes the code page leaves undefined show as U+FFFD
// (their own code points would be C1 control characters to the terminal).
constexpr char32_t kHighControls[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next code point of valid UTF-8 at text[i] (advancing i); nothing when invalid.
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t length = 0;
  char32_t c = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + length > text.size()) return std::nullopt;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  i += length;
  return c;
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The label without accelerator marks ("&&" stands for one "&"), and the position of the marked
// character (npos when none).
std::string StripAccelerator(const std::string& label, size_t& marked) {
  std::string out;
  marked = std::string::npos;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size()) {
      ++i;
      if (label[i] != '&' && marked == std::string::npos) marked = out.size();
    }
    out += label[i];
  }
  return out;
}

}  // namespace

std::string ToTerminal(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (size_t i = 0; i < ansi.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(ansi[i]);
    if (c == '\r') {
      out += '\n';
      if (i + 1 < ansi.size() && ansi[i + 1] == '\n') ++i;
    } else if (c == '\n' || c == '\t') {
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += '?';
    } else if (c >= 0x80 && c < 0xA0) {
      AppendUtf8(out, kHighControls[c - 0x80]);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::optional<std::string> FromTerminal(std::string_view typed) {
  std::string out;
  size_t i = 0;
  while (i < typed.size()) {
    const std::optional<char32_t> c = NextCodePoint(typed, i);
    if (!c) return std::string(typed);  // not UTF-8: the terminal sent single bytes
    if (*c < 0x80 || (*c >= 0xA0 && *c <= 0xFF)) {
      out += static_cast<char>(*c);
      continue;
    }
    const char32_t* found = std::find(std::begin(kHighControls), std::end(kHighControls), *c);
    if (*c == 0xFFFD || found == std::end(kHighControls)) return std::nullopt;
    out += static_cast<char>(0x80 + (found - std::begin(kHighControls)));
  }
  return out;
}

std::vector<Choice> MakeChoices(const std::vector<std::string>& labels) {
  std::vector<Choice> choices;
  bool numbered = false;
  for (const std::string& raw : labels) {
    Choice choice;
    size_t marked = std::string::npos;
    choice.label = StripAccelerator(raw, marked);
    if (marked == std::string::npos || !IsAlnum(choice.label[marked])) {
      marked = std::string::npos;
      for (size_t i = 0; i < choice.label.size(); ++i) {
        if (IsAlnum(choice.label[i])) {
          marked = i;
          break;
        }
      }
    }
    if (marked == std::string::npos) {
      numbered = true;
    } else {
      choice.key = LowerChar(choice.label[marked]);
      choice.keyPos = marked;
      for (const Choice& other : choices)
        numbered = numbered || other.key == choice.key;
    }
    choices.push_back(std::move(choice));
  }
  if (numbered) {
    for (size_t i = 0; i < choices.size(); ++i) {
      choices[i].key = static_cast<char>('1' + std::min<size_t>(i, 8));
      choices[i].keyPos = std::string::npos;
    }
  }
  return choices;
}

std::string ChoicePrompt(const std::vector<Choice>& choices, std::optional<size_t> defaultIndex) {
  std::string prompt;
  for (size_t i = 0; i < choices.size(); ++i) {
    const Choice& c = choices[i];
    if (i > 0) prompt += " / ";
    if (c.keyPos == std::string::npos) {
      prompt += std::string("[") + c.key + "] " + c.label;
    } else {
      prompt += c.label.substr(0, c.keyPos) + "[" + c.label[c.keyPos] + "]" +
                c.label.substr(c.keyPos + 1);
    }
  }
  if (defaultIndex && *defaultIndex < choices.size()) {
    prompt += " (Enter: " + choices[*defaultIndex].label + ")";
  }
  return prompt + ": ";
}

std::optional<size_t> MatchChoice(const std::vector<Choice>& choices, std::string_view typed,
                                  std::optional<size_t> defaultIndex) {
  const std::string answer = Trim(typed);
  if (answer.empty()) {
    if (defaultIndex && *defaultIndex < choices.size()) return defaultIndex;
    return std::nullopt;
  }
  for (size_t i = 0; i < choices.size(); ++i) {
    if (answer.size() == 1 && LowerChar(answer[0]) == choices[i].key) return i;
    if (SameText(answer, choices[i].label)) return i;
    if (answer == std::to_string(i + 1)) return i;
  }
  return std::nullopt;
}

std::vector<std::string> WrapText(std::string_view text, size_t width) {
  width = std::max<size_t>(width, 10);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    while (line.size() > width) {
      size_t cut = line.find_last_of(' ', width);
      if (cut == std::string_view::npos || cut == 0) cut = width;
      lines.emplace_back(line.substr(0, cut));
      line.remove_prefix(cut);
      if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    lines.emplace_back(line);
    if (end == text.size()) break;
    pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

std::string ShortenPath(const std::string& path, size_t width) {
  if (path.size() <= width) return path;
  if (width <= 3) return path.substr(path.size() - width);
  const size_t slash = path.find_last_of('\\');
  const std::string name = slash == std::string::npos ? path : path.substr(slash);
  if (name.size() + 3 >= width) return "..." + path.substr(path.size() - (width - 3));
  return path.substr(0, width - 3 - name.size()) + "..." + name;
}

std::string ProgressLine(int percent, const std::string& label, int width) {
  percent = std::clamp(percent, 0, 100);
  const size_t columns = static_cast<size_t>(std::max(width - 1, 10));  // never the last one
  const std::string number = Format("%3d%%", percent);
  size_t cells = 20;
  if (columns < cells + 3 + number.size()) cells = columns - 3 - number.size();
  const size_t filled = cells * static_cast<size_t>(percent) / 100;
  std::string line = "[" + std::string(filled, '#') + std::string(cells - filled, '-') + "] ";
  line += number;
  constexpr size_t kGap = 2;
  if (!label.empty() && line.size() + kGap + 4 <= columns) {
    line += std::string(kGap, ' ') + ShortenPath(label, columns - line.size() - kGap);
  }
  return line;
}

}  // namespace kx::console

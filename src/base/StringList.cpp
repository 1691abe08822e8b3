// The string list.
#include "base/StringList.h"

#include "base/KxError.h"
#include "base/Text.h"

namespace kx {

// Shared by Get, At and Delete; the message shows the rejected index, e.g. "List index out of
// bounds (5)" for index 5 on a five-line list.
static void CheckIndex(int index, size_t count) {
  if (index < 0 || static_cast<size_t>(index) >= count) {
    throw Exception(Format("List index out of bounds (%d)", index));
  }
}

const std::string& TStringList::Get(int index) const {
  CheckIndex(index, lines_.size());
  return lines_[static_cast<size_t>(index)];
}

std::string& TStringList::At(int index) {
  CheckIndex(index, lines_.size());
  return lines_[static_cast<size_t>(index)];
}

void TStringList::Insert(int index, std::string line) {
  // Unlike CheckIndex, an index equal to the line count is allowed and appends at the end.
  if (index < 0 || static_cast<size_t>(index) > lines_.size()) {
    throw Exception(Format("List index out of bounds (%d)", index));
  }
  lines_.insert(lines_.begin() + index, std::move(line));
}

void TStringList::Delete(int index) {
  CheckIndex(index, lines_.size());
  lines_.erase(lines_.begin() + index);
}

int TStringList::IndexOf(std::string_view line) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Whole lines are compared ignoring ASCII case; the first match wins.
    if (SameText(lines_[i], line)) return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::NameOf(std::string_view line) {
  const size_t eq = line.find('=');
  // A line without "=" is all name; for "a=b=c" the name is "a" and the value is "b=c".
  return std::string(eq == std::string_view::npos ? line : line.substr(0, eq));
}

std::string TStringList::ValueOf(std::string_view line) {
  const size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1));
}

int TStringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Lines without "=" are never matched by name, even when the whole line equals name.
    const size_t eq = lines_[i].find('=');
    if (eq != std::string::npos && SameText(std::string_view(lines_[i]).substr(0, eq), name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string TStringList::Value(std::string_view name) const {
  const int index = IndexOfName(name);
  // A missing name and an entry with an empty value both give an empty string.
  return index < 0 ? std::string() : ValueOf(lines_[static_cast<size_t>(index)]);
}

void TStringList::SetText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n')
      ++end;
    lines_.emplace_back(text.substr(start, end - start));
    if (end < text.size()) {
      // CR LF counts as one break, so "a\r\nb" gives two lines, while "a\n\nb" gives "a", "" and
      // "b".
      end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    }
    start = end;
  }
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    // The last line gets a line end too, so for lines without CR or LF, SetText(Text()) gives back
    // the same lines, empty ones included.
    text += "\r\n";
  }
  return text;
}

}  // namespace kx

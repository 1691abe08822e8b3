// The INI text as the profile API reads it.
#include "base/IniText.h"

#include "base/Text.h"

namespace kx::ini {

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back({std::string(bytes.substr(start)), ""});
      break;
    }
    const size_t endLength = bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    lines.push_back(
        {std::string(bytes.substr(start, end - start)), std::string(bytes.substr(end, endLength))});
    start = end + endLength;
  }
  return lines;
}

std::optional<std::string> SectionName(std::string_view text) {
  const std::string line = Trim(text);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  return Trim(
      std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

std::optional<Entry> EntryOf(std::string_view text) {
  const std::string line = TrimLeft(text);
  if (line.empty() || line.front() == ';' || line.front() == '[') return std::nullopt;
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  Entry entry{Trim(std::string_view(line).substr(0, eq)), line.substr(eq + 1)};
  if (entry.key.empty()) return std::nullopt;
  return entry;
}

std::string CleanValue(std::string_view raw) {
  std::string value = Trim(raw);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::string Describe(const Problem& problem, const std::string& file) {
  std::string where = file;
  if (problem.line > 0) where += Format(" line %d", problem.line);
  if (!problem.section.empty()) where += " [" + problem.section + "]";
  if (!problem.text.empty()) where += " \"" + problem.text + "\"";
  return where + ": " + problem.problem;
}

Document::Document(std::string_view text) : lines_(SplitLines(text)) {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    if (std::optional<std::string> name = SectionName(lines_[i].text)) {
      sections_.push_back({std::move(*name), number, {}});
    } else if (std::optional<Entry> entry = EntryOf(lines_[i].text); entry && !sections_.empty()) {
      sections_.back().keys.push_back({std::move(entry->key), CleanValue(entry->value), number});
    }
  }
}

const Document::Section* Document::Find(std::string_view section) const {
  for (const Section& s : sections_) {
    if (SameText(s.name, Trim(section))) return &s;
  }
  return nullptr;
}

const Document::Key* Document::Find(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  if (s == nullptr) return nullptr;
  for (const Key& k : s->keys) {
    if (SameText(k.name, Trim(key))) return &k;
  }
  return nullptr;
}

std::string Document::LineText(int number) const {
  if (number < 1 || static_cast<size_t>(number) > lines_.size()) return {};
  return lines_[static_cast<size_t>(number - 1)].text;
}

}  // namespace kx::ini

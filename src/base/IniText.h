// The INI text the way the profile API reads it: lines, section headers, key lines and values.
// Shared by the profile API on Linux and by the checks that name the lines of a setup INF or a
// component manifest (kxpack, the reasons a setup gives for its end).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::ini {

// One line of a text with its own line end ("\r\n", "\n", "\r", or "" for a last line without
// one), so that lines a rewrite does not touch keep their bytes.
struct Line {
  std::string text;
  std::string end;
};
std::vector<Line> SplitLines(std::string_view bytes);

// "[name]" (blanks around the line and the name ignored); a header without "]" names the rest
// of the line.
std::optional<std::string> SectionName(std::string_view line);

struct Entry {
  std::string key;    // trimmed
  std::string value;  // raw, everything after the first "="
};
// A key line: not a section header, not a ";" comment, holds "=" and a non-empty key.
std::optional<Entry> EntryOf(std::string_view line);

// A value as the API returns it: blanks trimmed, then one pair of enclosing quotes removed.
std::string CleanValue(std::string_view raw);

// A line of an INI file that its reader does not take as written (the checks of a setup INF or a
// component manifest).
struct Problem {
  int line = 0;  // from 1; 0 when not known
  std::string section;
  std::string text;  // the line as written (trimmed), else as the reader rebuilt it
  std::string problem;
};
// "<file> line 3 [section] "text": problem", leaving out what is not known.
std::string Describe(const Problem& problem, const std::string& file);

// A whole text read as the profile API reads it, with the line numbers kept (from 1).
class Document {
 public:
  struct Key {
    std::string name;
    std::string value;  // as the API returns it (CleanValue), not cut to any buffer
    int line = 0;
  };
  struct Section {
    std::string name;
    int line = 0;           // of the header
    std::vector<Key> keys;  // every key line in file order, repeated keys included
  };

  explicit Document(std::string_view text);

  // Every section header in file order, a repeated name included.
  const std::vector<Section>& Sections() const { return sections_; }
  // The first section of that name (compared without regard to case): the one the API reads.
  const Section* Find(std::string_view section) const;
  // The first key of that name in that section: the one the API reads. Null when none.
  const Key* Find(std::string_view section, std::string_view key) const;
  // The text of line number (from 1), without its line end; empty beyond the last line.
  std::string LineText(int number) const;

 private:
  std::vector<Line> lines_;
  std::vector<Section> sections_;
};

}  // namespace kx::ini

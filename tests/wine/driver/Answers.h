// The answer file of the test driver: the same "KIND ANSWER" lines as the scripted interface of
// the Linux build (KX_ANSWERS), taken in order; blank lines and "#" lines are skipped.
#pragma once

#include <deque>
#include <optional>
#include <string>

namespace kxdriver {

struct Answer {
  int line = 0;      // from 1
  std::string kind;  // lower case: box, confirm, license, message, password, folder, progress
  // The text after KIND and one blank: exact for a password, trimmed for every other kind.
  std::string text;
  // The line as messages show it (a password line shows its kind only).
  std::string Display() const;
};

class Answers {
 public:
  // Reads FILE; raises std::runtime_error naming the line for an unknown KIND.
  static Answers Load(const std::string& path);

  const std::string& Source() const { return source_; }
  const Answer* Peek() const { return lines_.empty() ? nullptr : &lines_.front(); }
  void Pop() { lines_.pop_front(); }
  bool Empty() const { return lines_.empty(); }
  const std::deque<Answer>& Lines() const { return lines_; }

 private:
  std::string source_;
  std::deque<Answer> lines_;
};

// "yes"/"no" in any letter case.
std::optional<bool> ParseYesNo(const std::string& text);
// A password line: nothing for "cancel"; "=cancel" types "cancel", "==cancel" "=cancel".
std::optional<std::string> ParsePassword(const std::string& text);
// The lower-case form of text.
std::string Lower(std::string text);

}  // namespace kxdriver

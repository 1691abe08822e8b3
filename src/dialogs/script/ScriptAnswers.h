// The answer file of a scripted run: one "KIND ANSWER" line per dialog, taken in order; blank
// lines and lines starting with "#" are skipped.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::script {

enum class AnswerKind { Box, Confirm, License, Message, Password, Folder, Progress, Choice, List };

// "box", "confirm", ...: the KIND word of the answer file.
const char* KindName(AnswerKind kind);
// The kind a KIND word names (without regard to case); nothing for an unknown word.
std::optional<AnswerKind> KindFromName(std::string_view name);

struct AnswerLine {
  int lineNumber = 0;  // from 1
  AnswerKind kind = AnswerKind::Box;
  // The text after KIND and one blank. A password keeps it exactly (blanks are part of what is
  // typed); every other kind has it trimmed.
  std::string answer;
  // The line as written, for messages (a password line shows its kind only).
  std::string Display() const;
};

class TScriptAnswers {
 public:
  // Parses an answer file's text; source names it in messages ("FILE"). Raises Exception naming
  // the line for an unknown KIND.
  static TScriptAnswers Parse(std::string_view text, std::string source);
  // Reads and parses a file on the host; raises Exception when it cannot be read.
  static TScriptAnswers Load(const std::string& hostPath);

  const std::string& Source() const { return source_; }
  bool Empty() const { return lines_.empty(); }
  // The next unused line; nullptr when none is left.
  const AnswerLine* Peek() const { return lines_.empty() ? nullptr : &lines_.front(); }
  // Uses up the next line.
  void Pop() { lines_.pop_front(); }
  // Uses up every line left and returns them in order.
  std::vector<AnswerLine> TakeRest();

 private:
  std::string source_;
  std::deque<AnswerLine> lines_;
};

// What a "list" line asks of the component list-view dialog.
struct ListAnswer {
  bool download = false;              // press Download (false: press Abort at once)
  std::optional<int64_t> abortAfter;  // then press Abort after this many bytes
};

// Answer parsers of the kinds whose answer does not depend on the dialog; nothing when invalid.
std::optional<bool> ParseYesNo(std::string_view answer);
// "run" gives -1, "cancel N" gives N (N from 0).
std::optional<int> ParseProgressAnswer(std::string_view answer);
// "0" to "3".
std::optional<int> ParseChoiceAnswer(std::string_view answer);
// "download", "abort", "download abort N".
std::optional<ListAnswer> ParseListAnswer(std::string_view answer);
// A password line: nothing for "cancel" (Cancel pressed); "=cancel" types "cancel" ("==cancel"
// types "=cancel", and so on); anything else is typed as it stands.
std::optional<std::string> ParsePasswordAnswer(std::string_view answer);

}  // namespace kx::script

// Reading the answer file of a scripted run and parsing the answers whose meaning does not
// depend on the dialog.
#include "dialogs/script/ScriptAnswers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/KxError.h"
#include "base/Text.h"

namespace kx::script {

namespace {

struct KindEntry {
  AnswerKind kind;
  const char* name;
};

constexpr KindEntry kKinds[] = {
    {AnswerKind::Box, "box"},           {AnswerKind::Confirm, "confirm"},
    {AnswerKind::License, "license"},   {AnswerKind::Message, "message"},
    {AnswerKind::Password, "password"}, {AnswerKind::Folder, "folder"},
    {AnswerKind::Progress, "progress"}, {AnswerKind::Choice, "choice"},
    {AnswerKind::List, "list"},
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The words of an answer, split at runs of blanks.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i]))
      ++i;
    size_t end = i;
    while (end < text.size() && !IsBlank(text[end]))
      ++end;
    if (end > i) words.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

// Decimal digits only, no sign, within max.
std::optional<int64_t> ParseCount(std::string_view text, int64_t max) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

const char* KindName(AnswerKind kind) {
  for (const KindEntry& e : kKinds) {
    if (e.kind == kind) return e.name;
  }
  return "?";
}

std::optional<AnswerKind> KindFromName(std::string_view name) {
  for (const KindEntry& e : kKinds) {
    if (SameText(name, e.name)) return e.kind;
  }
  return std::nullopt;
}

std::string AnswerLine::Display() const {
  if (kind == AnswerKind::Password) return "password ...";
  return answer.empty() ? std::string(KindName(kind)) : KindName(kind) + (" " + answer);
}

TScriptAnswers TScriptAnswers::Parse(std::string_view text, std::string source) {
  TScriptAnswers answers;
  answers.source_ = std::move(source);
  int number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start]))
      ++start;
    line.remove_prefix(start);
    if (line.empty() || line.front() == '#') continue;

    size_t kindEnd = 0;
    while (kindEnd < line.size() && !IsBlank(line[kindEnd]))
      ++kindEnd;
    const std::string_view word = line.substr(0, kindEnd);
    const std::optional<AnswerKind> kind = KindFromName(word);
    if (!kind) {
      throw Exception(
          Format("%s:%d: unknown answer kind \"%.*s\" (expected box, confirm, "
                 "license, message, password, folder, progress, choice or list)",
                 answers.source_.c_str(), number, static_cast<int>(word.size()), word.data()));
    }
    AnswerLine entry;
    entry.lineNumber = number;
    entry.kind = *kind;
    const std::string_view rest = kindEnd < line.size() ? line.substr(kindEnd + 1) : "";
    entry.answer = *kind == AnswerKind::Password ? std::string(rest) : Trim(rest);
    answers.lines_.push_back(std::move(entry));
  }
  return answers;
}

TScriptAnswers TScriptAnswers::Load(const std::string& hostPath) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(hostPath.c_str(), "rb"));
  if (!file) {
    throw Exception(
        Format("cannot read the answer file \"%s\": %s", hostPath.c_str(), std::strerror(errno)));
  }
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    text.append(buffer, n);
  if (std::ferror(file.get())) {
    throw Exception(Format("cannot read the answer file \"%s\"", hostPath.c_str()));
  }
  return Parse(text, hostPath);
}

std::vector<AnswerLine> TScriptAnswers::TakeRest() {
  std::vector<AnswerLine> rest(lines_.begin(), lines_.end());
  lines_.clear();
  return rest;
}

std::optional<bool> ParseYesNo(std::string_view answer) {
  if (SameText(answer, "yes")) return true;
  if (SameText(answer, "no")) return false;
  return std::nullopt;
}

std::optional<int> ParseProgressAnswer(std::string_view answer) {
  const std::vector<std::string> words = Words(answer);
  if (words.size() == 1 && SameText(words[0], "run")) return -1;
  if (words.empty() || !SameText(words[0], "cancel")) return std::nullopt;
  if (words.size() == 1) return 0;  // Cancel pressed during the first file
  if (words.size() != 2) return std::nullopt;
  const std::optional<int64_t> n = ParseCount(words[1], INT32_MAX);
  if (!n) return std::nullopt;
  return static_cast<int>(*n);
}

std::optional<int> ParseChoiceAnswer(std::string_view answer) {
  if (answer.size() == 1 && answer[0] >= '0' && answer[0] <= '3') return answer[0] - '0';
  return std::nullopt;
}

std::optional<ListAnswer> ParseListAnswer(std::string_view answer) {
  const std::vector<std::string> words = Words(answer);
  if (words.size() == 1 && SameText(words[0], "abort")) return ListAnswer{false, std::nullopt};
  if (words.empty() || !SameText(words[0], "download")) return std::nullopt;
  if (words.size() == 1) return ListAnswer{true, std::nullopt};
  if (words.size() != 3 || !SameText(words[1], "abort")) return std::nullopt;
  const std::optional<int64_t> n = ParseCount(words[2], INT64_MAX);
  if (!n) return std::nullopt;
  return ListAnswer{true, *n};
}

std::optional<std::string> ParsePasswordAnswer(std::string_view answer) {
  if (answer == "cancel") return std::nullopt;
  size_t equals = 0;
  while (equals < answer.size() && answer[equals] == '=')
    ++equals;
  if (equals > 0 && answer.substr(equals) == "cancel") return std::string(answer.substr(1));
  return std::string(answer);
}

}  // namespace kx::script

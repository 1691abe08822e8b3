// Reading the driver's answer file, with the rules of the Linux scripted interface.
#include "Answers.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kxdriver {

namespace {

const char* const kKinds[] = {"box",    "confirm",  "license", "message", "password",
                              "folder", "progress", "choice",  "list"};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin]))
    ++begin;
  while (end > begin && IsBlank(text[end - 1]))
    --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Answer::Display() const {
  if (kind == "password") return "password ...";
  return text.empty() ? kind : kind + " " + text;
}

Answers Answers::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the answer file \"" + path + "\"");
  Answers answers;
  answers.source_ = path;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start]))
      ++start;
    line.erase(0, start);
    if (line.empty() || line.front() == '#') continue;
    size_t kindEnd = 0;
    while (kindEnd < line.size() && !IsBlank(line[kindEnd]))
      ++kindEnd;
    const std::string word = Lower(line.substr(0, kindEnd));
    bool known = false;
    for (const char* kind : kKinds)
      known = known || word == kind;
    if (!known) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": unknown answer kind \"" +
                               line.substr(0, kindEnd) +
                               "\" (expected box, confirm, license, message, password, folder, "
                               "progress, choice or list)");
    }
    Answer answer;
    answer.line = number;
    answer.kind = word;
    const std::string rest = kindEnd < line.size() ? line.substr(kindEnd + 1) : "";
    answer.text = word == "password" ? rest : Trim(rest);
    answers.lines_.push_back(answer);
  }
  return answers;
}

std::optional<bool> ParseYesNo(const std::string& text) {
  const std::string word = Lower(text);
  if (word == "yes") return true;
  if (word == "no") return false;
  return std::nullopt;
}

std::optional<std::string> ParsePassword(const std::string& text) {
  if (Lower(text) == "cancel") return std::nullopt;
  if (text.size() > 1 && text[0] == '=' &&
      Lower(text.substr(text.find_first_not_of('='))) == "cancel") {
    return text.substr(1);
  }
  return text;
}

}  // namespace kxdriver

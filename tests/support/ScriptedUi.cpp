// A scripted user interface for tests.
#include "support/ScriptedUi.h"

#include "dialogs/Ui.h"
#include "dialogs/script/ScriptAnswers.h"
#include "dialogs/script/ScriptUi.h"
#include "dialogs/script/Transcript.h"

namespace kx::test {

ScriptedUi::ScriptedUi(const std::string& answers)
    : errors_(std::make_shared<std::vector<std::string>>()) {
  auto errors = errors_;
  auto script = std::make_unique<script::TScriptUserInterface>(
      script::TScriptAnswers::Parse(answers, "answers"),
      [errors](const std::string& message) { errors->push_back(message); });
  script_ = script.get();
  auto* raw = script_;
  auto transcript = std::make_unique<script::TTranscript>(dir_ / "transcript.jsonl");
  SetUserInterface(std::make_unique<script::TTranscriptUserInterface>(
      std::move(script), std::move(transcript), [raw] { return raw->TakeError(); }));
}

ScriptedUi::~ScriptedUi() {
  SetUserInterface(nullptr);
}

std::vector<std::string> ScriptedUi::Transcript() const {
  std::vector<std::string> lines;
  std::string text = HostExists(dir_ / "transcript.jsonl") ? ReadHostFile(dir_ / "transcript.jsonl")
                                                           : std::string();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

size_t ScriptedUi::Finish() {
  return script_->Finish();
}

}  // namespace kx::test

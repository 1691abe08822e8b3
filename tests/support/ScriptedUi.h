// A scripted user interface for tests: answers given as text, every dialog recorded in a
// transcript that the test reads back, errors collected instead of printed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace kx::script {
class TScriptUserInterface;
}

namespace kx::test {

// Installs itself as the process's user interface; restores a fresh one when destroyed.
class ScriptedUi {
 public:
  explicit ScriptedUi(const std::string& answers);
  ~ScriptedUi();
  ScriptedUi(const ScriptedUi&) = delete;
  ScriptedUi& operator=(const ScriptedUi&) = delete;

  // The transcript's lines so far (one JSON object each).
  std::vector<std::string> Transcript() const;
  // The errors and unused answers reported so far.
  const std::vector<std::string>& Errors() const { return *errors_; }
  // Reports the unused answers (into Errors) and returns how many there were.
  size_t Finish();

 private:
  TempDir dir_;
  std::shared_ptr<std::vector<std::string>> errors_;
  script::TScriptUserInterface* script_ = nullptr;  // owned by the installed interface
};

}  // namespace kx::test

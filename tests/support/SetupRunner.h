// Running the built kxsetup end to end in the test's prefix with scripted answers, and reading
// back what it showed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/ArchiveBuilder.h"
#include "support/TestSupport.h"

namespace kx::test {

// One dialog of the transcript.
struct ShownDialog {
  std::string line;  // the JSON object as written
  std::string kind, caption, text, answer;
  // The value of a field of the JSON object: a string without its quotes (escapes resolved for
  // \" \\ \r \n), or the raw text of a number, list or boolean; empty when missing.
  std::string Field(const std::string& name) const;
};

struct SetupResult {
  int exitCode = -1;
  std::string err;
  std::vector<ShownDialog> dialogs;
  // The transcript's last line, how the run ended ({"outcome": ..., "code": ..., "reason": ...},
  // read with Field); its line stays empty when the transcript has none.
  ShownDialog end;
  // The kinds of the dialogs shown, in order, joined by blanks ("confirm license progress").
  std::string Kinds() const;
};

// The path of a program or shared object built beside the tests (kxsetup, testplugin.so, ...).
std::string BinPath(const std::string& name);

class SetupTest : public PrefixTest {
 protected:
  // Writes plan as a setup module in the test folder (with the plug-in and dialog library
  // packed when given as host paths) and returns its host path.
  std::string MakeModule(const ArchivePlan& plan, const std::string& plugin = "",
                         const std::string& dialogLibrary = "");
  // Runs kxsetup on module with the answers; overrides change its environment
  // ("NAME=VALUE", "NAME=" removes).
  SetupResult RunSetup(const std::string& module, const std::string& answers,
                       const std::vector<std::string>& overrides = {});
  // Like RunSetup (without its standard error), for a run that might hang: one still going
  // after limit is killed, and nothing is returned.
  std::optional<SetupResult> RunSetupWithin(const std::string& module, const std::string& answers,
                                            std::chrono::seconds limit,
                                            const std::vector<std::string>& overrides = {});
  // Starts kxsetup the same way without waiting for it (its output goes nowhere); the caller
  // waits for the process.
  pid_t StartSetup(const std::string& module, const std::string& answers,
                   const std::vector<std::string>& overrides = {});
  int modules_ = 0;

 private:
  // The result of a run that ended with exitCode, read from its transcript.
  SetupResult ReadTranscript(int exitCode, std::string err);
  // The environment of a run with these answers; the transcript file is made empty.
  std::vector<std::string> Environment(const std::string& answers,
                                       const std::vector<std::string>& overrides);
};

}  // namespace kx::test

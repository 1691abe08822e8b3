// Running kxsetup end to end.
#include "support/SetupRunner.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "support/ChildProcess.h"

namespace kx::test {

std::string ShownDialog::Field(const std::string& name) const {
  const std::string key = "\"" + name + "\": ";
  const size_t at = line.find(key);
  if (at == std::string::npos) return {};
  size_t i = at + key.size();
  std::string value;
  if (i < line.size() && line[i] == '"') {
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char c = line[++i];
        value += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        value += line[i];
      }
    }
    return value;
  }
  int depth = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (depth == 0 && (c == ',' || c == '}')) break;
    if (c == '[') ++depth;
    if (c == ']') --depth;
    value += c;
  }
  return value;
}

std::string SetupResult::Kinds() const {
  std::string kinds;
  for (const ShownDialog& d : dialogs)
    kinds += (kinds.empty() ? "" : " ") + d.kind;
  return kinds;
}

std::string BinPath(const std::string& name) {
  return std::string(KX_BIN_DIR) + "/" + name;
}

std::string SetupTest::MakeModule(const ArchivePlan& plan, const std::string& plugin,
                                  const std::string& dialogLibrary) {
  std::vector<ExtraResource> extras;
  if (!plugin.empty()) extras.push_back({"CLIENT_DLL", Deflate(ReadHostFile(plugin))});
  if (!dialogLibrary.empty()) extras.push_back({"DIALOGS", Deflate(ReadHostFile(dialogLibrary))});
  const std::string path = dir_ / ("setup" + std::to_string(++modules_) + ".exe");
  WriteHostFile(path, BuildSetupModule(plan, extras));
  return path;
}

std::vector<std::string> SetupTest::Environment(const std::string& answers,
                                                const std::vector<std::string>& overrides) {
  const std::string answerFile = dir_ / "answers.txt";
  const std::string transcript = dir_ / "transcript.jsonl";
  WriteHostFile(answerFile, answers);
  WriteHostFile(transcript, "");
  std::vector<std::string> env = {"KX_PREFIX=" + PrefixRoot(), "KX_UI=script",
                                  "KX_ANSWERS=" + answerFile, "KX_TRANSCRIPT=" + transcript};
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

pid_t SetupTest::StartSetup(const std::string& module, const std::string& answers,
                            const std::vector<std::string>& overrides) {
  return StartChild(BinPath("kxsetup"), {module}, nullptr, -1, Environment(answers, overrides),
                    dir_.Path());
}

SetupResult SetupTest::RunSetup(const std::string& module, const std::string& answers,
                                const std::vector<std::string>& overrides) {
  // In the test's folder, the folder of the setup module (its own read-only drive).
  const ChildResult child =
      RunChild(BinPath("kxsetup"), {module}, Environment(answers, overrides), dir_.Path());
  return ReadTranscript(child.exitCode, child.err);
}

std::optional<SetupResult> SetupTest::RunSetupWithin(const std::string& module,
                                                     const std::string& answers,
                                                     std::chrono::seconds limit,
                                                     const std::vector<std::string>& overrides) {
  const pid_t pid = StartSetup(module, answers, overrides);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      WaitChild(pid);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ReadTranscript(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "");
}

SetupResult SetupTest::ReadTranscript(int exitCode, std::string err) {
  SetupResult result;
  result.exitCode = exitCode;
  result.err = std::move(err);
  const std::string text = ReadHostFile(dir_ / "transcript.jsonl");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ShownDialog dialog;
    dialog.line = text.substr(start, end - start);
    start = end + 1;
    if (dialog.line.starts_with("{\"outcome\": ")) {
      result.end = dialog;
      continue;
    }
    dialog.kind = dialog.Field("kind");
    dialog.caption = dialog.Field("caption");
    dialog.text = dialog.Field("text");
    dialog.answer = dialog.Field("answer");
    result.dialogs.push_back(dialog);
  }
  return result;
}

}  // namespace kx::test

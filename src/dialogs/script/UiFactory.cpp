// Choosing the Linux user interface from KX_UI, KX_ANSWERS and the terminal, and wrapping it in
// the transcript recorder when KX_TRANSCRIPT asks for one.
#include "dialogs/script/UiFactory.h"

#include "base/KxError.h"
#include "base/Text.h"
#include "dialogs/console/ConsoleUi.h"
#include "dialogs/script/ScriptUi.h"
#include "dialogs/script/Transcript.h"
#include "platform/Environment.h"
#include "platform/Terminal.h"

namespace kx::script {

namespace {

bool IsSet(const std::optional<std::string>& value) {
  return value.has_value() && !value->empty();
}

}  // namespace

UiKind ChooseUserInterface(const UiSettings& settings) {
  if (IsSet(settings.ui)) {
    if (SameText(*settings.ui, "console")) return UiKind::Console;
    if (SameText(*settings.ui, "script")) {
      if (!IsSet(settings.answers)) {
        throw Exception("KX_UI=script needs the answers: set KX_ANSWERS=FILE to the answer file");
      }
      return UiKind::Script;
    }
    throw Exception(
        Format("unknown user interface KX_UI=%s: use console or script", settings.ui->c_str()));
  }
  if (IsSet(settings.answers)) return UiKind::Script;
  if (settings.stdinIsTerminal) return UiKind::Console;
  throw Exception(
      "no terminal for the console interface: set KX_UI=script and KX_ANSWERS=FILE for an "
      "unattended run");
}

std::unique_ptr<TUserInterface> CreateUserInterface(const UiSettings& settings) {
  // Everything that can fail comes before the interface exists, so that a failed start reports
  // no unused answers.
  const UiKind kind = ChooseUserInterface(settings);
  std::optional<TScriptAnswers> answers;
  if (kind == UiKind::Script) answers = TScriptAnswers::Load(*settings.answers);
  std::unique_ptr<TTranscript> transcript;
  if (IsSet(settings.transcript)) transcript = std::make_unique<TTranscript>(*settings.transcript);

  std::unique_ptr<TUserInterface> ui;
  std::function<std::string()> takeError;
  if (kind == UiKind::Script) {
    auto script = std::make_unique<TScriptUserInterface>(std::move(*answers));
    TScriptUserInterface* inner = script.get();  // owned by the recorder below, which outlives it
    takeError = [inner] { return inner->TakeError(); };
    ui = std::move(script);
  } else {
    ui = std::make_unique<console::TConsoleUserInterface>();
  }
  if (!transcript) return ui;
  return std::make_unique<TTranscriptUserInterface>(std::move(ui), std::move(transcript),
                                                    std::move(takeError));
}

UiSettings UiSettingsFromEnvironment() {
  return {os::GetEnv("KX_UI"), os::GetEnv("KX_ANSWERS"), os::GetEnv("KX_TRANSCRIPT"),
          os::StdinIsTerminal()};
}

}  // namespace kx::script

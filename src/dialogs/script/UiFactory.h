// Choosing and building the Linux user interface from the run's settings (KX_UI, KX_ANSWERS,
// KX_TRANSCRIPT and whether standard input is a terminal).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dialogs/Ui.h"

namespace kx::script {

struct UiSettings {
  std::optional<std::string> ui;          // KX_UI
  std::optional<std::string> answers;     // KX_ANSWERS: the answer file on the host
  std::optional<std::string> transcript;  // KX_TRANSCRIPT: the transcript file on the host
  bool stdinIsTerminal = false;
};

enum class UiKind { Console, Script };

// KX_UI=console or script chooses; without it an answer file chooses the scripted interface and
// a terminal the console. Empty values count as unset. Raises Exception with a message for the
// user when no interface can be used.
UiKind ChooseUserInterface(const UiSettings& settings);

// The chosen interface, wrapped by the transcript recorder when a transcript is asked for.
// Raises Exception when the answer file cannot be read or the transcript cannot be created.
std::unique_ptr<TUserInterface> CreateUserInterface(const UiSettings& settings);

// The settings of this process.
UiSettings UiSettingsFromEnvironment();

}  // namespace kx::script

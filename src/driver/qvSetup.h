// The program's entry point: one extractor, the KX_STORAGE resource of the chosen module as a
// read-only stream, and the steps ReadArchive, ConfirmStart and Execute in turn.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dialogs/Ui.h"

namespace kx {

class TKXExtractor;

// Runs a setup and says how it ended: completed when every step went through, else aborted with
// the reason the steps gave (or the text of the exception that ended the run). Every exception is
// caught here; the Windows program shows none of this and exits with 0 (the component download
// ends the process itself with 8 when it cannot load its Internet library). moduleName names the
// module in reasons, as its user gave it.
TRunOutcome RunSetup(const std::string& parameter,
                     const std::function<std::unique_ptr<TKXExtractor>()>& createExtractor,
                     const std::string& moduleName);

}  // namespace kx

// The program's entry point: one extractor, the KX_STORAGE resource of the chosen module as a
// read-only stream, and the steps ReadArchive, ConfirmStart and Execute in turn.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace kx {

class TKXExtractor;

// Runs a setup and returns the process exit code: always 0 (the component download ends the
// process itself with 8 when it cannot load its Internet library). Every exception is
// swallowed without a message; onSwallowed, when given, is told of each one that is not the
// silent abort (the Linux build reports them on stderr).
int RunSetup(const std::string& parameter,
             const std::function<std::unique_ptr<TKXExtractor>()>& createExtractor,
             const std::function<void(const std::exception&)>& onSwallowed = {});

}  // namespace kx

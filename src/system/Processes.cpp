// Running programs.
#include "system/Processes.h"

#include <optional>

#include "platform/Files.h"
#include "platform/Process.h"
#include "system/Paths.h"

namespace kx {

std::string QuoteArgument(const std::string& text) {
  if (text.find(' ') != std::string::npos) return "\"" + text + "\" ";
  return text + " ";
}

int32_t RunAndWait(const std::string& program, const std::string& parameters, int showCommand) {
  const std::string& located = program.empty() ? parameters : program;
  const size_t slash = located.rfind('\\');
  std::string folder = slash == std::string::npos ? std::string() : located.substr(0, slash);
  if (!DirectoryExists(folder)) {
    folder = os::GetCurrentDirectory();
  } else if (folder.size() == 2) {
    folder += '\\';  // "C:" alone would mean the drive's current folder, not its root
  }

  std::string commandLine;
  if (!parameters.empty()) {
    commandLine = QuoteArgument(program) + parameters;
  } else if (!program.empty()) {
    commandLine = QuoteArgument(program);
  }

  std::optional<os::Process> process = os::Process::Create(commandLine, folder, showCommand);
  if (!process) return -1;
  process->WaitForInputIdle(2000);
  uint32_t code = 0;
  while (true) {
    // An exit code that cannot be read is no success.
    if (!process->GetExitCode(code)) return -1;
    if (code != os::Process::kStillActive) break;
    process->Wait(100);
  }
  return static_cast<int32_t>(code);
}

}  // namespace kx

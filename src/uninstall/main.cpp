// The uninstaller's entry point: riVadivu [/silent] INFPATH. On Windows a GUI program that asks
// and reports in message boxes; on Linux the console or scripted interface, or standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "base/Text.h"
#include "base/Version.h"
#include "dialogs/Ui.h"
#include "platform/Environment.h"
#include "system/Texts.h"
#include "uninstall/riVadivu.h"

namespace {

#ifndef _WIN32
constexpr const char* kHelp =
    "usage: riVadivu [/silent] INFPATH\n"
    "       riVadivu --help | --version\n"
    "\n"
    "Removes what a setup recorded in the uninstall information file INFPATH (a Windows path in\n"
    "the prefix $KX_PREFIX, or the host path of a file in it): its files and links, the file\n"
    "itself, its folders when they are empty, its registry keys and values and its Uninstall\n"
    "entry; then runs the program the file names to run afterwards. Nothing else is touched:\n"
    "entries outside the drives of the file and of Windows, with \"..\" parts or naming system\n"
    "folders and keys are refused, and folders that still hold other files are kept. Files in\n"
    "use are removed by the next restart (kxtool reboot).\n"
    "\n"
    "Without /silent it asks first and reports at the end through the console or scripted\n"
    "interface (KX_UI, KX_ANSWERS, KX_TRANSCRIPT; see docs/user-interface.md); /silent asks\n"
    "nothing and prints the report. See docs/uninstall.md.\n"
    "\n"
    "Exit codes: 0 removed; 1 something named was kept; 2 wrong command line; 3 the file cannot\n"
    "be read or is damaged (nothing removed); 4 the user said No (nothing removed).\n";

// Terminal output with plain line ends.
void Print(const std::string& text, bool problem) {
  std::string lines = kx::ReplaceAll(text, "\r\n", "\n");
  if (problem) lines = "riVadivu: " + lines;
  std::fprintf(problem ? stderr : stdout, "%s\n", lines.c_str());
}
#endif

}  // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
  // The whole line as Windows gives it: a quoted path keeps its blanks and quotes.
  const std::vector<std::string> args = kx::UninstallerArguments(kx::os::GetCommandLine());
#else
  const std::vector<std::string> args(argv + 1, argv + argc);
#endif
  kx::Printer print;
#ifndef _WIN32
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("riVadivu %s\n", kx::kVersionText);
    return 0;
  }
  const bool silent = !args.empty() && kx::SameText(args[0], kx::kSilentSwitch);
  if (args.size() <= (silent ? 1u : 0u)) {
    std::fputs("riVadivu: usage: riVadivu [/silent] INFPATH\n", stderr);
    return kx::UninstallExit::Usage;
  }
  if (!silent) {
    try {
      kx::SetUserInterface(kx::CreateUserInterfaceFromEnvironment());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "riVadivu: %s\n", e.what());
      return kx::UninstallExit::Usage;
    }
  }
  print = Print;
#endif
  int code = kx::UninstallExit::SomeKept;
  try {
    kx::os::Initialize();
    code = kx::RunUninstaller(args, print);
  } catch (const std::exception& e) {
    // Something failed half-way: what was removed is gone, the rest stays.
#ifndef _WIN32
    std::fprintf(stderr, "riVadivu: %s\n", e.what());
#endif
  }
  kx::CloseUserInterface();
  return code;
}

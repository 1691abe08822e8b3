// kxtool reg: prints the prefix's registry, or one key with its subkeys, as REGEDIT4 text.
#include <cstdio>

#include "common/Cli.h"
#include "common/RegExport.h"
#include "platform/Environment.h"

namespace kx::tools {

namespace {

int RunReg(const std::vector<std::string>& argv) {
  const Args args(argv, {}, {});
  args.ExpectPositional(0, 1, "kxtool reg [KEY]");
  os::Initialize();
  std::string text;
  if (args.Positional().empty()) {
    text = ExportRegistry();
  } else {
    const std::string& name = args.Positional()[0];
    const std::optional<RegKeyName> key = ParseRegKeyName(name);
    if (!key) {
      throw ToolError("'" + name +
                          "' does not start with a root key (HKEY_LOCAL_MACHINE, "
                          "HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS or HKLM, HKCU, "
                          "HKCR, HKU)",
                      2);
    }
    const std::optional<std::string> exported = ExportRegistryKey(*key);
    if (!exported) throw ToolError("registry key " + FullKeyName(*key) + " does not exist");
    text = *exported;
  }
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw ToolError("cannot write the output");
  }
  return 0;
}

const RegisterCommand reg{
    {"reg", "reg [KEY]", "print the prefix's registry as REGEDIT4 text",
     "Prints the registry of the prefix ($KX_PREFIX, default ~/.kxsetup) in\n"
     "the REGEDIT4 text format: every key, or only KEY and its subkeys.\n"
     "KEY is written like HKEY_LOCAL_MACHINE\\Software\\App; the short root\n"
     "names HKLM, HKCU, HKCR and HKU are accepted. A missing key is an error.",
     RunReg}};

}  // namespace

}  // namespace kx::tools

// kxtool list: prints what a setup carries: options, settings, folders, messages and files.
#include <cstdio>

#include "archive/MessageTable.h"
#include "base/Text.h"
#include "common/Cli.h"
#include "common/SetupModule.h"

namespace kx::tools {

namespace {

std::string OptionList(uint16_t options) {
  std::string names;
  for (const OptionName& option : kOptionNames) {
    if (options & option.bit) names += (names.empty() ? "" : ", ") + std::string(option.name);
  }
  if (uint16_t unknown = options & static_cast<uint16_t>(~Option::All)) {
    names += (names.empty() ? "" : ", ") + Format("0x%04X", unknown);
  }
  return names.empty() ? "(none)" : names;
}

std::string FolderName(const TKXHeaderSL& header, int32_t index) {
  if (index == -1) return "(target folder)";
  if (index < 0 || index >= header.Folders.Count()) return Format("%d (missing)", index);
  return Format("%d", index);
}

void Setting(const char* name, const std::string& value) {
  std::printf("%-24s %s\n", name, Printable(value).c_str());
}

int RunList(const std::vector<std::string>& argv) {
  const Args args(argv, {}, {});
  args.ExpectPositional(1, 1, "kxtool list MODULE");
  SetupModule module(args.Positional()[0]);
  const TKXHeaderSL& h = module.Header();

  Setting("Options:", Format("0x%04X %s", h.Options, OptionList(h.Options).c_str()));
  Setting("Password check block:", h.CheckLength > 0 ? Format("%d bytes", h.CheckLength) : "none");
  Setting("DefaultFolder:", h.DefaultFolder);
  Setting("Command:", h.Command);
  Setting("CommandParams:", h.CommandParams);
  Setting("TempFolder:", h.TempFolderIndex < 0 ? "none" : Format("%d", h.TempFolderIndex));
  std::string inf = "none";
  if (h.SetupInfIndex >= 0) {
    inf = h.SetupInfIndex < h.FileCount()
              ? Format("%d (%s)", h.SetupInfIndex, h.File(h.SetupInfIndex).FileName.c_str())
              : Format("%d (missing)", h.SetupInfIndex);
  }
  Setting("SetupInf:", inf);
  Setting("UninstallFolderMask:", Format("0x%08X", h.UninstallFolderMask));
  Setting("UninstallInfoFolder:", h.UninstallInfoFolder);
  Setting("UninstallIcon:", h.UninstallIcon);
  Setting("AfterUninstallProgram:", h.AfterUninstallProgram);
  Setting("AfterUninstallParams:", h.AfterUninstallParams);
  std::string resources;
  for (const char* name : {"DIALOGS", "CLIENT_DLL"}) {
    if (module.HasResource(name)) resources += (resources.empty() ? "" : ", ") + std::string(name);
  }
  Setting("Resources:", resources.empty() ? "KX_STORAGE" : "KX_STORAGE, " + resources);

  std::printf("\nFolders (%d):\n", h.Folders.Count());
  for (int i = 0; i < h.Folders.Count(); ++i) {
    std::printf("  %2d  %s%s\n", i, Printable(h.Folders[i]).c_str(),
                h.RecordsFolder(i) ? "  [uninstall]" : "");
  }
  std::printf("\nPreviousProducts (%d):\n", h.PreviousProducts.Count());
  for (const std::string& name : h.PreviousProducts)
    std::printf("  %s\n", Printable(name).c_str());
  std::printf("\nComponents (%d):\n", h.ComponentNames.Count());
  for (const std::string& name : h.ComponentNames)
    std::printf("  %s\n", Printable(name).c_str());
  std::printf("\nManifest (%d lines):\n", h.ComponentManifest.Count());
  for (const std::string& line : h.ComponentManifest)
    std::printf("  %s\n", Printable(line).c_str());

  std::printf("\nMessages (%d lines):\n", module.Messages().Count());
  for (int i = 0; i < module.Messages().Count(); ++i) {
    const char* name = i < static_cast<int>(kMessageLines.size()) ? kMessageLines[i].name : "";
    std::printf("  %2d  %-18s %s\n", i, name, Printable(module.Messages()[i]).c_str());
  }

  std::printf("\nFiles (%d):\n", h.FileCount());
  std::printf("  %-4s %-32s %-16s %-6s %10s %10s %10s\n", "#", "Name", "Folder", "Packed", "Size",
              "Encrypted", "Stored");
  for (int i = 0; i < h.FileCount(); ++i) {
    const TFileInfo& f = h.File(i);
    std::printf("  %-4d %-32s %-16s %-6s %10u %10u %10u\n", i, Printable(f.FileName).c_str(),
                FolderName(h, f.FolderIndex).c_str(), f.Packed ? "yes" : "no", f.FileSize,
                f.EncryptedLength, f.StoredSize);
  }
  return 0;
}

const RegisterCommand registration{{
    "list",
    "list MODULE",
    "print the options, settings, folders, messages and files of a setup",
    "Prints the setup stored in MODULE (a setup program or a module written by kxpack): the\n"
    "option word with the names of its bits, the setup settings, the target folders (as\n"
    "stored, folder macros unexpanded), the products removed first, the components and their\n"
    "manifest, every line of the message table and every file with its folder, whether it is\n"
    "packed, its size, its encrypted length and the bytes it occupies in the archive.",
    RunList,
}};

}  // namespace

}  // namespace kx::tools

// kxtest_regwriter: writes to or reads the registry of $KX_PREFIX from a separate process, so
// that tests can check persistence and several processes writing at once.
//   kxtest_regwriter set KEY NAME TEXT       HKLM\KEY gets the REG_SZ value NAME = TEXT
//   kxtest_regwriter get KEY NAME            prints the REG_SZ value (exit 1 when missing)
//   kxtest_regwriter fill KEY PREFIX COUNT   HKLM\KEY gets PREFIX0 .. PREFIX<COUNT-1>
//   kxtest_regwriter pending PREFIX COUNT    COUNT delayed deletions of C:\PREFIX<i>.tmp
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Registry.h"

using namespace kx::os;

namespace {

bool SetText(RegKey& key, const std::string& name, const std::string& text) {
  return key.Set(name, RegType::Sz, std::string_view(text.c_str(), text.size() + 1));
}

int Usage() {
  std::fprintf(stderr, "usage: kxtest_regwriter set|get|fill|pending ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  Initialize();
  if (mode == "set" && argc == 5) {
    std::optional<RegKey> key = RegKey::Create(RootKey::LocalMachine, argv[2]);
    return key && SetText(*key, argv[3], argv[4]) ? 0 : 1;
  }
  if (mode == "get" && argc == 4) {
    const std::optional<RegKey> key = RegKey::Open(RootKey::LocalMachine, argv[2], RegAccess::Read);
    const std::optional<RegValue> value = key ? key->Query(argv[3]) : std::nullopt;
    if (!value) return 1;
    std::printf("%s\n", value->data.c_str());
    return 0;
  }
  if (mode == "fill" && argc == 5) {
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
      std::optional<RegKey> key = RegKey::Create(RootKey::LocalMachine, argv[2]);
      if (!key || !SetText(*key, argv[3] + std::to_string(i), std::to_string(i))) return 1;
    }
    return 0;
  }
  if (mode == "pending" && argc == 4) {
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      const std::string file = "C:\\" + std::string(argv[2]) + std::to_string(i) + ".tmp";
      if (!MoveFileEx(file, "", MoveFlags::DelayUntilReboot)) return 1;
    }
    return 0;
  }
  return Usage();
}

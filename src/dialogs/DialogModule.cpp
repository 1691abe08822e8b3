// The module of the dialog templates.
#include "dialogs/DialogModule.h"

#include <atomic>

namespace kx {

namespace {
std::atomic<const os::Module*> current{nullptr};
}  // namespace

const os::Module& DialogModule() {
  const os::Module* module = current.load();
  return module != nullptr ? *module : os::Module::Self();
}

void SetDialogModule(const os::Module* module) {
  current.store(module);
}

}  // namespace kx

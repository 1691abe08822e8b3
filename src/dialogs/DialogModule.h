// The module from which every dialog template is loaded: the program's own module unless the
// archive brings a dialog library.
#pragma once

#include "platform/Modules.h"

namespace kx {

const os::Module& DialogModule();
// Makes module the source of the templates (not owned: the caller keeps it loaded while it is
// set); nullptr restores the program's own module.
void SetDialogModule(const os::Module* module);

}  // namespace kx

// The component Internet setup's dialogs on Windows: the choice dialog and the list dialog.
#pragma once

#include <string>
#include <vector>

#include "dialogs/Ui.h"

namespace kx::win32ui {

// NEED_DOWNLOAD_DLG with text (line breaks already expanded): 0 Cancel, 1, 2 or 3 for the option
// chosen.
int ShowChoiceDialog(const std::string& text);
// INET_SETUP_DLG with columns, driven by handler; returns what ended it.
int ShowListViewDialog(const std::vector<ListViewColumn>& columns, TListViewHandler& handler);

}  // namespace kx::win32ui

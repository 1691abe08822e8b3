// The choice dialog (NEED_DOWNLOAD_DLG): how the missing components shall be obtained.
#pragma once

#include <string>

namespace kx {

namespace DownloadChoice {
constexpr int Cancel = 0;
constexpr int Automatic = 1;
constexpr int Manual = 2;
constexpr int LocalFiles = 3;
}  // namespace DownloadChoice

// Shows message (its \n marks expanded) with the three options, the first one chosen; returns
// a DownloadChoice value. Closing the dialog is Cancel.
int NeedDownloadDlgExecute(const std::string& message);

}  // namespace kx

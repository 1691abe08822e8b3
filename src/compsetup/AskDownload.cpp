// The choice dialog through the user interface.
#include "compsetup/AskDownload.h"

#include "dialogs/Ui.h"
#include "system/Texts.h"

namespace kx {

int NeedDownloadDlgExecute(const std::string& message) {
  const int choice = Ui().ChoiceDialog(ExpandLineBreaks(message));
  return choice >= DownloadChoice::Cancel && choice <= DownloadChoice::LocalFiles
             ? choice
             : DownloadChoice::Cancel;
}

}  // namespace kx

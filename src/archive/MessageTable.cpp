// The lines of the archive's message table.
#include "archive/MessageTable.h"

namespace kx {

const std::array<MessageLine, 22> kMessageLines = {{
    {"SetupName", ""},
    {"ProductName", ""},
    {"WelcomeCaption", "Welcome to <SetupName>"},
    {"WelcomeText",
     "This will install <ProductName> on your computer.\\n\\nDo you wish to continue?\\n"},
    {"ProgressText", "Extracting Files. Please Wait ..."},
    {"BrowseCaption", "Browse for Folder"},
    {"BrowsePrompt", "Select the folder where do you want to extract files to"},
    {"Unused7", "Confirmation"},
    {"ExitQuestion", "Do you want to exit now?"},
    {"PasswordCaption", "Password Required to Decrypt Files"},
    {"PasswordPrompt", "Please Enter Password:"},
    {"WrongPassword", "Password Invalid. Try one more time..."},
    {"YesButton", "&Yes"},
    {"NoButton", "&No"},
    {"CancelButton", "Cancel"},
    {"OkButton", "OK"},
    {"Unused16", "Error"},
    {"Unused17", "There is not enough free space on drive %s: to extract files."},
    {"Unused18", "Cannot extract files. Arhive corrupted."},
    {"Unused19", "I/O error occurrs. Check the destination disk is not write protected."},
    {"License", ""},
    {"NumberedSubfolder", ""},
}};

}  // namespace kx

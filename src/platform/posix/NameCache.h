// What the prefix's case-insensitive path lookup has learned about folders: the entries found
// by name and, once a folder had to be listed, its whole listing; kept up to date by the
// program's own creations, renames and deletions so that each folder is listed once per run.
#pragma once

#include <cstddef>
#include <string>

namespace kx::os::posix {

// The name of the entry of the host folder that matches name without regard to case: name itself
// when it exists as written (found without listing the folder), otherwise the first entry whose
// name differs only in case; empty when there is none. A listing learned earlier is reused while
// the folder's modification time is the one it was taken at or that the program's own changes
// left; changes made by others in the meantime need not be seen.
std::string FindEntry(const std::string& folder, const std::string& name);

// The program's own changes to host paths, made after they succeeded.
void NoteCreated(const std::string& hostPath);
void NoteRemoved(const std::string& hostPath);
void NoteRenamed(const std::string& from, const std::string& to);

// How many folders were listed since the program started (for tests).
size_t FolderListings();

}  // namespace kx::os::posix

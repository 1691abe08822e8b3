// Process-wide signal dispositions of the Linux platform layer.
#pragma once

#include <string>

namespace kx::os::posix {

// Puts the handler in place that deletes the files being written (WriteInProgress) when SIGINT,
// SIGTERM or SIGHUP ends the process; signals that are ignored or handled already are left
// alone. Done once; called at start-up, so that a later handler of the console (Ctrl-C as
// Cancel) saves and restores this one.
void InstallTerminationCleanup();

// WriteInProgress for a host path (a file, or an empty folder, which is removed too): a slot to
// give back to UnwatchHostFile (-1 when none was free, which UnwatchHostFile ignores). Files go
// before folders.
int WatchHostFile(const std::string& host);
void UnwatchHostFile(int slot);

}  // namespace kx::os::posix

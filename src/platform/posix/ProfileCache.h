// What the profile API keeps of the INI files it parsed.
#pragma once

#include <cstddef>
#include <string>

namespace kx::os::posix {

// This program changes the host file (writes, deletes or renames it): what was parsed of it is
// dropped.
void ForgetParsedProfile(const std::string& host);

// How many times an INI file was parsed since the program started (for tests: once per change
// of a file, however many keys are read).
size_t ProfileParses();

}  // namespace kx::os::posix

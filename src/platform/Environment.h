// Process environment and start-up of the platform layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kx::os {

std::optional<std::string> GetEnv(const char* name);

// The user's thousands and decimal separators for numbers (GetLocaleInfoA LOCALE_STHOUSAND and
// LOCALE_SDECIMAL). Where the user has no locale of their own (the C locale) they are "," and
// ".", the separators of a default Windows installation.
struct NumberSeparators {
  std::string thousands;
  std::string decimal;
};
NumberSeparators GetNumberSeparators();

// A random number from the system's generator of unpredictable numbers.
uint32_t RandomNumber();

// Prepares the platform for a run (on Linux: the prefix is created and seeded when new).
void Initialize();

// On Linux the setup module that kxsetup runs (a host path) stands for the program's own file (its
// folder is "<ThisDir>" and the base of a relative default folder); GetModuleFileName then gives
// its Windows path. Nothing on Windows, where the setup is the program.
void SetProgramImage(const std::string& modulePath);

#ifdef _WIN32
// The program's whole command line as Windows passed it (GetCommandLineA): the program's name,
// quoted or not, then the arguments with their blanks and quotes.
std::string GetCommandLine();
#endif

}  // namespace kx::os

// The built-in "wininet.dll" of the Linux build (Internet access over libcurl).
#pragma once

namespace kx::os::posix {

// Makes Module::Load("wininet.dll") give the built-in module; with KX_WININET=missing in the
// environment it removes it instead, so that loading the library fails as on a system without it.
void RegisterWinInet();

}  // namespace kx::os::posix

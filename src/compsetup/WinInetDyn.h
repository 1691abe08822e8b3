// TWinetLib: the Internet library (wininet.dll) loaded at run time, its entry points looked up by
// name, and forwarding operations for those the download calls.
#pragma once

#include <optional>

#include "platform/Modules.h"
#include "platform/WinInet.h"

namespace kx {

class TWinetLib {
 public:
  // Loads "wininet.dll" and looks up its entry points. When the library or one of the eight
  // required entry points is missing it beeps, shows "Failed to load Windows Internet subsystem
  // (wininet.dll)" captioned "Fatal Error" and ends the process with exit code 8 at once,
  // without running any clean-up (it may run on the download thread, which nobody must wait for).
  TWinetLib();
  // Frees the module when the last loaded instance goes.
  ~TWinetLib();
  TWinetLib(const TWinetLib&) = delete;
  TWinetLib& operator=(const TWinetLib&) = delete;

  bool Loaded() const { return loaded_; }

  inet::HINTERNET InternetOpenUrlA(inet::HINTERNET internet, const char* url, const char* headers,
                                   inet::DWORD headersLength, inet::DWORD flags,
                                   inet::DWORD_PTR context) const;
  inet::InternetStatusCallback InternetSetStatusCallback(
      inet::HINTERNET internet, inet::InternetStatusCallback callback) const;
  inet::BOOL InternetReadFile(inet::HINTERNET file, void* buffer, inet::DWORD bytesToRead,
                              inet::DWORD* bytesRead) const;
  inet::BOOL InternetCloseHandle(inet::HINTERNET internet) const;
  inet::HINTERNET InternetOpenA(const char* agent, inet::DWORD accessType, const char* proxy,
                                const char* proxyBypass, inet::DWORD flags) const;

 private:
  std::optional<os::Module> module_;
  bool loaded_ = false;
};

// The one library of the program: loaded by the first download that needs it and kept until the
// program ends.
TWinetLib& WinetLib();
// Keeps the library loaded to the very end of the process, for a thread left inside it.
void PinWinetLib();

}  // namespace kx

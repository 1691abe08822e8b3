// The RCDATA resources of a setup module: the archive, and the dialog library and client plug-in
// packed beside it.
#pragma once

#include <string>

namespace kx {

inline constexpr const char* kArchiveResource = "KX_STORAGE";
inline constexpr const char* kDialogsResource = "DIALOGS";
inline constexpr const char* kPluginResource = "CLIENT_DLL";

// What a module without the archive resource is called in reports.
inline std::string NoArchiveMessage(const std::string& module) {
  return module + " has no KX_STORAGE resource: it is not a setup";
}

}  // namespace kx

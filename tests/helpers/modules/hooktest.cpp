// A plug-in and self-registering server for the module tests: hooks that accept, veto or rewrite
// the buffer they are given, and the two server entry points.
#include <cstdint>
#include <cstring>

extern "C" {

bool HookAccept(char*) {
  return true;
}

bool HookVeto(char*) {
  return false;
}

// Writes a folder into the buffer, as a plug-in that imposes the target folder does.
bool HookSetFolder(char* buffer) {
  std::strcpy(buffer, "C:\\Plugin Folder");
  return true;
}

// Accepts a path only when the buffer is not empty, and upper-cases its first letter.
bool HookRewrite(char* buffer) {
  if (buffer[0] == '\0') return false;
  if (buffer[0] >= 'a' && buffer[0] <= 'z') buffer[0] = static_cast<char>(buffer[0] - 'a' + 'A');
  return true;
}

int32_t DllRegisterServer() {
  return 0;
}

int32_t DllUnregisterServer() {
  return static_cast<int32_t>(0x80004005);  // E_FAIL
}

}  // extern "C"

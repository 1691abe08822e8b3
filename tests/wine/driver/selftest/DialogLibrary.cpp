// The entry point of the test dialog libraries, which hold nothing but dialog templates.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}

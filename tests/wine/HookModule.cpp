// A plug-in module for the tests: hooks with the plug-in calling convention (argument in EAX,
// result in AL) and self-registration entry points (stdcall, no arguments).
#include <cctype>
#include <cstdint>

#if defined(__i386__)
#define KX_HOOK __attribute__((regparm(1)))
#else
#define KX_HOOK
#endif

extern "C" {

// Upper-cases the first character; vetoes (false) a buffer that starts with 'x'.
KX_HOOK bool UpperFirst(char* buffer) {
  if (buffer[0] == 'x') return false;
  buffer[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(buffer[0])));
  return true;
}

int32_t __stdcall DllRegisterServer() {
  return 0;  // S_OK
}

int32_t __stdcall DllUnregisterServer() {
  return static_cast<int32_t>(0x80004005u);  // E_FAIL
}

}  // extern "C"

#if defined(__i386__)
// "false" in AL with the rest of EAX set: a caller that tests the whole register would take it
// for true. Plug-ins written in other languages return their Boolean this way.
asm(".globl _FalseInAl\n"
    "_FalseInAl:\n"
    "  movl $0x12345600, %eax\n"
    "  ret\n");
#endif

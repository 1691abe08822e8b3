/* Code of the fixture withcode.dll: one exported function and data with a relocation, so that
   the linker places a .reloc section after .rsrc. */
static int counter = 41;
int* CounterAddress(void) { return &counter; }
__declspec(dllexport) int NextValue(void) { return ++*CounterAddress(); }

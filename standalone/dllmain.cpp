// Loader entry of zigpath.dll. The C runtime's own start-up and clean-up run
// around it; the library itself has nothing to set up or release.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

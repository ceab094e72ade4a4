// A DLL without registration exports.
#include <windows.h>

extern "C" __declspec(dllexport) int __stdcall NotARegistrationExport() { return 0; }

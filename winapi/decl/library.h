#pragma once

#include <cstdint>

#include "winapi/decl/types.h"

struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
using HINSTANCE = HMODULE;
using FARPROC = std::intptr_t(WINAPI*)();

// A bare "name.dll" is the shared library "libname.so" (lower-case); a path is used as it is. A
// library the process already holds is returned again, as on Windows.
HMODULE LoadLibraryW(LPCWSTR fileName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);
